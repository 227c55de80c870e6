#pragma once

// Exit codes besides 0 (another instance runs) and -1 (every other end).
enum StartupExit {
    ExitNoDrive = 2, // the drive folder does not exist: nothing was created
};

// Everything main does, so that tests can run the same steps.
int runQuorlSafe(int argc, char** argv);

// The steps after the application object exists: drive, configuration,
// language, single-instance guard, first window. Returns the exit code.
int runStartup();
