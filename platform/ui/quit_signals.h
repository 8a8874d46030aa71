// Ending a program on SIGTERM, SIGINT and SIGHUP as a close ends it: the
// signal only marks the request (a byte into a pipe), and the event loop
// quits when it next runs, so that every window, document and temporary
// copy goes the ordinary way before the program returns from main.
#pragma once

namespace qvr {

// Installs the handlers for the current application (needs one). true
// when they are installed; once per process.
bool quitOnTerminationSignals();

}  // namespace qvr
