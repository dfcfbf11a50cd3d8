#pragma once
// File streams that carry a serializer of their own: one stream object serves
// one document. The serializer is destroyed before the file is closed.

#include <fstream>
#include <ios>

namespace trel {

template <class S>
class ofobjstream : public std::ofstream {
public:
    ofobjstream() = default;
    explicit ofobjstream(const char* path, std::ios_base::openmode mode = std::ios_base::out)
        : std::ofstream(path, mode)
    {
    }

    S& serializer() { return _srl; }

private:
    S _srl;
};

template <class S>
class ifobjstream : public std::ifstream {
public:
    ifobjstream() = default;
    explicit ifobjstream(const char* path, std::ios_base::openmode mode = std::ios_base::in) : std::ifstream(path, mode)
    {
    }

    S& serializer() { return _srl; }

private:
    S _srl;
};

} // namespace trel
