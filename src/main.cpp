/*
 * Hands the whole run to start_gui() and returns its exit code.
 */
#include "ui/Application.h"

int main()
{
    return start_gui();
}
