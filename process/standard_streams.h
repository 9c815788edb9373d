// The program's standard streams. Descriptors 0, 1 and 2 are held from the
// start, so that no port or file takes one of their numbers; output that
// could not be written, or input that could not be read, ends the run with
// status 1 and one line on standard error, as "owmem: write error: No space
// left on device".
#pragma once

// Before anything else is opened: each of descriptors 0, 1 and 2 that is
// closed is opened on the null device, a closed standard input or output
// counting as one that failed; standard output is made unbuffered, so that a
// prompt is on the screen before input is awaited. The reports begin with the
// program's name: the last part of invokedAs (the command line's first word,
// which may be missing), without Windows' ".exe". Where the null device cannot
// be opened, the program ends here, with status 1.
void SetUpStandardStreams(const char* invokedAs);

// Writes text to standard output; false once standard output has failed,
// with this write or before.
bool WriteToStandardOutput(const char* text);

// The exit status of a run that would end with status: 1, each failure said
// once, when standard output failed or standard input could not be read
// (readError: the errno of the read that failed, 0 for none).
int ExitStatusAfterStreams(int status, int readError);
