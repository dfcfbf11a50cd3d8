#pragma once
// A path that names a directory, with what only directories do: creation
// (optionally with missing ancestors), forcing its entries to the device,
// becoming the working directory, and listing its entries.

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>

#include "error/exception.h"
#include "platform/filepath.h"

namespace trel {

class directory {
public:
    class exception_dir_pathnotfound : public filepath::exception_file_path_error {
    public:
        explicit exception_dir_pathnotfound(const filepath& path);
        ~exception_dir_pathnotfound() override;
    };

    class exception_dir_pathexist : public filepath::exception_file_path_error {
    public:
        explicit exception_dir_pathexist(const filepath& path);
        ~exception_dir_pathexist() override;
    };

    class exception_dir_unknownerror : public trel::exception {
    public:
        exception_dir_unknownerror() = default;
        ~exception_dir_unknownerror() override;
    };

    // Lists the entries of a directory other than "." and "..", as full paths.
    // Copies open a stream of their own at the same entry.
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = filepath;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = filepath;

        iterator(); // the end iterator
        iterator(const iterator& other);
        iterator(iterator&& other) noexcept;
        iterator& operator=(const iterator& other);
        iterator& operator=(iterator&& other) noexcept;
        ~iterator();

        filepath operator*() const;
        iterator& operator++();
        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const { return !(*this == other); }

    private:
        friend class directory;
        struct state;
        explicit iterator(const directory& dir);

        std::unique_ptr<state> state_;
    };

    directory() = default;
    directory(const directory&) = default;
    directory& operator=(const directory&) = default;
    explicit directory(filepath path);
    explicit directory(const std::string& text);
    explicit directory(const char* text);
    directory(const directory& dir, const filepath& path);
    directory(const directory& dir, const std::string& text);
    directory(const directory& dir, const char* text);

    filepath path() const { return path_; }
    std::string str() const { return path_.str(); }
    const char* c_str() const { return path_.c_str(); }

    directory parent() const { return directory(path_.parent()); }
    // True when anything (a regular file too) stands at the path.
    bool exists() const { return path_.exists(); }

    // Creates the directory, with `with_parents` also its missing ancestors
    // (top down). A directory that already exists is a failure
    // (exception_dir_pathexist), with or without parents.
    void mkdir(bool with_parents) const;
    // chdir to the path: 0 on success, -1 with errno set.
    int mkcwd() const;
    // Forces the directory's entries (files created, renamed or removed in it)
    // to the device. Throws filepath::exception_file_path_error on failure.
    void sync() const;

    // The working directory; empty when it cannot be read.
    static directory cwd();
    static directory home();

    iterator begin() const;
    iterator end() const;

private:
    filepath path_;
};

} // namespace trel
