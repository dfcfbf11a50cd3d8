// Opens a database one of whose index files holds the input: the first
// byte picks the type index file of the class or the field index file of
// one of its two fields, the rest is the file. The database must open every
// time and answer each query to its end, never crash or refuse: a file that
// fails any check is rebuilt from the store.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/option.h"
#include "database/ObjectDB.h"
#include "database/tests/object_db_test_support.h"
#include "database/tests/query_test_support.h"
#include "index/FieldIndex.h"
#include "index/TypeIndex.h"
#include "trel/rfx.h"

namespace index_open_fuzz {

namespace fs = std::filesystem;

// The queries asked after each open: with and without the field indices.
const std::vector<std::string> queries = {"select<odbtest::item>(lt(value, 200))",
                                          "select<odbtest::item>(match(text, 't1.*'))",
                                          "select<odbtest::item>(gte(text, 't5'))",
                                          "select<odbtest::item>(eq(value, 17))",
                                          "select<odbtest::item>()"};

std::set<trel::obj_id> answer_of(odbtest::client& c, const std::string& text)
{
    return qetest::selected_ids(c.session(), text);
}

// A database of 400 items with field indices on value and text, stopped
// cleanly once, a copy of its directory, and the answers it gave.
struct template_database {
    odbtest::user_db shop;
    std::string pristine = shop.tmp / "pristine";
    std::vector<std::string> files;
    std::vector<std::set<trel::obj_id>> answers;

    template_database()
    {
        {
            trel::ObjectDB& db = shop.open();
            odbtest::client c(db);
            std::vector<odbtest::item*> batch;
            for (int i = 0; i < 400; ++i)
                batch.push_back(new odbtest::item(i, std::string("t").append(std::to_string(i % 17))));
            c.remote_commit(batch);
            trel::TypeIndex* t = db.type_index(trel::cls_id("odbtest::item"));
            files.push_back(t->filename());
            for (const char* field : {"value", "text"})
                files.push_back(t->create_field_index(c.session(), trel::field_name(field), trel::option_set())
                                    ->filename());
            for (const std::string& q : queries)
                answers.push_back(answer_of(c, q));
        }
        shop.close();
        fs::copy(shop.path(), pristine, fs::copy_options::recursive);
    }
};

} // namespace index_open_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = (trel::init(), trel::ObjectDB::static_init(), true);
    (void)initialised;
    static index_open_fuzz::template_database t;
    namespace fs = std::filesystem;
    fs::remove_all(t.shop.path());
    fs::copy(t.pristine, t.shop.path(), fs::copy_options::recursive);
    if (size > 0) {
        std::ofstream out(t.shop.path() + "/" + t.files[data[0] % t.files.size()], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    try {
        trel::ObjectDB& db = t.shop.open();
        odbtest::client c(db);
        // The type index answers from the store whatever its file held
        // unless the file passed every check; the field indices are used
        // only when they hold a whole tree. Either way the answers are the
        // clean database's.
        for (std::size_t i = 0; i < index_open_fuzz::queries.size(); ++i)
            if (index_open_fuzz::answer_of(c, index_open_fuzz::queries[i]) != t.answers[i])
                std::abort();
    } catch (const std::exception&) {
        std::abort();
    }
    t.shop.close();
    return 0;
}
