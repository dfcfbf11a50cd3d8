#pragma once
// What ends the opening of a database's store early: a server that is
// stopping. The thread that opens a store sets the test for as long as the
// scope lives; the store's reading of its transaction index asks it between
// pieces and ends with exception_operation_cancelled, having changed
// nothing on disk.

#include <functional>

namespace trel {

class store_open_stop {
public:
    // stop answers whether to end the opening now.
    explicit store_open_stop(std::function<bool()> stop);
    ~store_open_stop();
    store_open_stop(const store_open_stop&) = delete;
    store_open_stop& operator=(const store_open_stop&) = delete;

    // Throws exception_operation_cancelled when the scope of this thread says stop.
    static void check();

private:
    std::function<bool()> _stop;
    store_open_stop* _previous;
};

} // namespace trel
