// The agent's protocol's hex text (agent_protocol.h): two lowercase digits a byte,
// agent_empty for no bytes. The agent (C) and the host (C++) code it with these.
#ifndef HEX_TEXT_H
#define HEX_TEXT_H

#include "agent_protocol.h"

#include <stddef.h>
#include <string.h>

// Writes the bytes' hex text and a NUL into to, which has room for 2 * length + 2.
static inline void hex_encode(char *to, const char *from, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    if (length == 0)
        *to++ = agent_empty[0];
    for (size_t i = 0; i < length; ++i) {
        *to++ = digits[(unsigned char)from[i] >> 4];
        *to++ = digits[(unsigned char)from[i] & 15];
    }
    *to = '\0';
}

// A digit's value, or -1 for anything else.
static inline int hex_digit_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

// Decodes NUL-ended hex text into to (to may be text itself) and ends it with a NUL;
// returns the bytes' count, or -1 when text is not hex text.
static inline long hex_decode(char *to, const char *text)
{
    if (strcmp(text, agent_empty) == 0) {
        to[0] = '\0';
        return 0;
    }
    size_t digits = strlen(text);
    if (digits % 2 != 0)
        return -1;
    for (size_t i = 0; i < digits / 2; ++i) {
        int high = hex_digit_value(text[2 * i]), low = hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return -1;
        to[i] = (char)(high << 4 | low);
    }
    to[digits / 2] = '\0';
    return (long)(digits / 2);
}

#endif
