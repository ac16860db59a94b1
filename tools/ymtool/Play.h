/*
 * ymtool play: plays a tune file through the audio device with a one-line progress
 * display, using the same sound stream and wave-out layer as the intro.
 */
#pragma once

// argv[0] is "play"; argv[1..] are FILE and options. Exit code: 0 played (or stopped by
// the user), 1 no audio device or a file the player rejects, 2 bad usage or unreadable file.
int ymtoolPlay(int argc, char** argv);
