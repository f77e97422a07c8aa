// The signals that ask simconsole to stop: it then ends the launcher and
// removes the console before it leaves, instead of dying with them in place.
#ifndef STOP_SIGNALS_H
#define STOP_SIGNALS_H

#include "unique_fd.h"

#include <string>

// Blocks SIGINT, SIGTERM, SIGHUP and SIGPIPE and holds, in stops, a descriptor they
// arrive on instead, so that they only ask to stop; false with why when it cannot.
bool catch_stop_signals(unique_fd &stops, std::string &error);
// True once one of them has arrived on stops; it stays pending, so it stays true.
bool stop_requested(int stops);

#endif
