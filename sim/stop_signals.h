// The signals that ask simconsole to stop: it then ends the launcher and
// removes the console before it leaves, instead of dying with them in place.
#ifndef STOP_SIGNALS_H
#define STOP_SIGNALS_H

// After this, SIGINT, SIGTERM, SIGHUP and SIGPIPE only set stop_requested().
void catch_stop_signals();
bool stop_requested();

#endif
