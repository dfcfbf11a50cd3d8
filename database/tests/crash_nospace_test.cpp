// A disk that fills up (or fails a write) during a commit, a delete, the
// save of an index's state and the bulk load of a new index: the caller
// gets an error naming the cause, nothing of the failed step becomes visible, the database
// goes on once there is room again, and the next start is consistent.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <cstdint>
#include <string>
#include <vector>

#include "database/tests/crash_test_support.h"
#include "error/server_exceptions.h"
#include "testing/temp_dir.h"

namespace trel::testkit {
namespace crash_nospace_test {

struct nospace_case {
    const char* name;
    enum operation { commit, erase, save, create_index } op;
    // The file whose write fails, and which of its writes.
    const char* file;
    std::uint64_t at;
    fault_file_io::fault what;
    // The disk stays full until the database is closed.
    bool sticky;
};

void run_step(crash_db& db, nospace_case::operation op)
{
    switch (op) {
    case nospace_case::commit:
        db.commit({{3, point_record(3, 2, 33)}, {9, point_record(9, 1, 90)}});
        break;
    case nospace_case::erase:
        db.erase({2, 4});
        break;
    case nospace_case::save:
        db.save_state();
        break;
    case nospace_case::create_index:
        db.create_index();
        break;
    }
}

TEST(CrashNoSpace, FailedWriteIsAnErrorAndLeavesTheDatabaseConsistent)
{
    using F = fault_file_io::fault;
    const nospace_case cases[] = {
        {"commit: data file full", nospace_case::commit, "store.tsf", 1, F::enospc, false},
        {"commit: data file full for good", nospace_case::commit, "store.tsf", 1, F::enospc, true},
        {"commit: transaction index full", nospace_case::commit, "index.indx", 1, F::enospc, false},
        {"commit: transaction index full for good", nospace_case::commit, "index.indx", 1, F::enospc, true},
        {"commit: transaction index fails", nospace_case::commit, "index.indx", 1, F::eio, false},
        {"delete: transaction index full", nospace_case::erase, "index.indx", 1, F::enospc, false},
        {"delete: transaction index full for good", nospace_case::erase, "index.indx", 1, F::enospc, true},
        {"index save: first write", nospace_case::save, ".fix", 1, F::enospc, false},
        {"index save: a block", nospace_case::save, ".fix", 2, F::enospc, false},
        {"index save: full for good", nospace_case::save, ".fix", 2, F::enospc, true},
        {"index save: the state record", nospace_case::save, "index.indx", 1, F::enospc, false},
        {"bulk load: first write", nospace_case::create_index, ".fix", 1, F::enospc, false},
        {"bulk load: the blocks", nospace_case::create_index, ".fix", 2, F::enospc, false},
        {"bulk load: full for good", nospace_case::create_index, ".fix", 2, F::enospc, true},
        {"bulk load: short writes only", nospace_case::create_index, ".fix", 2, F::short_write, false},
    };
    for (const nospace_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir tmp;
        const directory dir(tmp / "db");
        ::mkdir(dir.c_str(), 0700);
        object_state expected;
        bool index_made = c.op != nospace_case::create_index;
        {
            fault_scope f(directory(tmp.path()));
            crash_db db(dir);
            DBStorageFile::create(dir);
            db.open();
            db.commit({{1, point_record(1, 1, 10)}, {2, point_record(2, 1, 20)}, {3, point_record(3, 1, 30)},
                       {4, point_record(4, 1, 40)}});
            if (index_made) {
                db.create_index();
                db.commit({{1, point_record(1, 2, 11)}});
            }
            expected = db.objects();

            f.layer.arm({c.what, c.at, c.file, c.sticky, false});
            if (c.what == F::short_write) {
                // Short writes are written again: the step succeeds whole.
                run_step(db, c.op);
                EXPECT_GE(f.layer.faults(), 1u);
                expected = db.objects();
                index_made = true;
            } else {
                // The caller learns the cause in the system's words, and a
                // full disk is not reported as a damaged file.
                std::string refusal;
                bool corrupt = false;
                try {
                    run_step(db, c.op);
                } catch (const exception_corrupt_index_file& e) {
                    corrupt = true;
                    refusal = e.what();
                } catch (const std::exception& e) {
                    refusal = e.what();
                }
                EXPECT_FALSE(refusal.empty()) << "a failed write reported as success";
                EXPECT_FALSE(corrupt) << refusal;
                const char* cause = std::strerror(c.what == F::eio ? EIO : ENOSPC);
                EXPECT_NE(refusal.find(cause), std::string::npos) << refusal;
                EXPECT_GE(f.layer.faults(), 1u);
                EXPECT_EQ(db.objects(), expected) << "a failed step left something visible";
                if (c.op == nospace_case::create_index)
                    index_made = false;
            }
            if (!c.sticky) {
                // Room again: the database goes on.
                db.commit({{20, point_record(20, 1, 5)}});
                expected = db.objects();
                EXPECT_EQ(expected.count(20), 1u);
            } else {
                EXPECT_ANY_THROW(db.commit({{20, point_record(20, 1, 5)}}));
            }
            db.close();
            f.uninstall();
            f.layer.settle(fault_file_io::loss::process);
        }
        fault_scope quiet{directory(tmp.path())};
        crash_db db(dir);
        const index_open how = db.reopen();
        EXPECT_EQ(db.objects(), expected);
        EXPECT_EQ(how != index_open::none, index_made);
        if (how != index_open::none) {
            const directory scratch(tmp / "scratch");
            ::mkdir(scratch.c_str(), 0700);
            EXPECT_EQ(db.pairs(), db.rebuilt_pairs(scratch));
        }
    }
}

} // namespace crash_nospace_test
} // namespace trel::testkit
