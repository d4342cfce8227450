// Linked with one layer's whole library and only what that layer links: a
// call into a layer above it is an undefined reference, and the build fails.
int main()
{
    return 0;
}
