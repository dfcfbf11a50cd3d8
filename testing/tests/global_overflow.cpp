// Reads one element past a global table: the sanitizer build must stop it.
// Run by ctest, which expects the address sanitizer's report.
#include <cstdio>

int table[4] = {1, 2, 3, 4};

int main(int argc, char**)
{
    std::printf("%d\n", table[argc + 3]);
}
