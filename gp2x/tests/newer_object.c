// Built for ARMv7 into an object whose name holds a space: words ARMv4T runs, but a tag it must not pass.
int from_newer_object(void) { return 0; }
