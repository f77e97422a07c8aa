// A private mount namespace for the calling process, and the overlays it may mount:
// the PC's console enters one, and tests that give the host a /usr of their own too.
#ifndef PRIVATE_MOUNTS_H
#define PRIVATE_MOUNTS_H

#include <string>

// Moves the calling process into a private mount namespace whose mounts are private;
// without root, inside a user namespace of its own where it is root. The error is
// one line that says why it cannot and what to do (the sysctl that allows it).
bool console_private_mounts(std::string &error);
// The mount options of an overlay of upper on lower with its work folder: inside a
// user namespace its marks are user.* (userxattr), since trusted.* is root's.
std::string console_overlay_options(const std::string &lower, const std::string &upper, const std::string &work);
// True when the calling process is in a user namespace below the machine's own.
bool in_user_namespace();

#endif
