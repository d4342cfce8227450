#pragma once

// Makes the application quit as soon as a top-level window has been painted
// for the first time, so that a start can be timed from spawn to exit.
// Gives up with exit status 3 after ten seconds.
void install_quit_when_shown();
