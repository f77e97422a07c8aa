/*
 * Measures a program by reading the kernel's text files under /proc for a live process and the ELF
 * headers or stat for a file on disk. The functions share no state, and a source that cannot be
 * opened gives 0 or an empty list.
 */
#include "process_footprint.h"

#include <elf.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

long peak_rss_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // "VmHWM:    1234 kB" gives 1234: stol skips the blanks and stops at the unit.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

std::vector<std::string> shared_libraries(pid_t pid)
{
    // A library has a maps line per mapped segment; the set keeps one name and sorts.
    std::set<std::string> names;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            names.insert(line.substr(line.rfind('/') + 1));
    }
    return std::vector<std::string>(names.begin(), names.end());
}

long long loaded_size(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr header;
    if (!in.read(reinterpret_cast<char *>(&header), sizeof header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return 0;
    long long total = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        // The stride comes from the file: with e_phoff 64 and e_phentsize 56, header 2 is at 176.
        in.seekg(header.e_phoff + i * header.e_phentsize);
        if (!in.read(reinterpret_cast<char *>(&segment), sizeof segment))
            return 0;
        // p_memsz also counts zero-filled data that the file does not store.
        if (segment.p_type == PT_LOAD)
            total += segment.p_memsz;
    }
    return total;
}

long long file_size(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}
