// An exec's argument vector over a list of words, as execv and posix_spawn take it.
#ifndef ARGUMENT_VECTOR_H
#define ARGUMENT_VECTOR_H

#include <string>
#include <vector>

// Pointers to the words, then a null pointer: valid while words lives unchanged.
inline std::vector<char *> argument_vector(std::vector<std::string> &words)
{
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
    return pointers;
}

#endif
