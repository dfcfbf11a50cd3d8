// The names, options, properties and queues that travel in messages and are
// stored: every class id resolves after start-up with its base and members
// in order, and every value comes back from the binary serializer as it
// went out.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue/DBItemBase.h"
#include "catalogue/Queue.h"
#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "catalogue/option_value.h"
#include "catalogue_support.h"
#include "srl/srl_exceptions.h"

namespace cattest {
namespace {

using namespace trel;

// Checks the value classes in two ways: the registry must describe them by name, base and members,
// and objects written as a graph must read back with the same content. The descriptions are
// compared from one table. The round trips go through round_trip, or through write and read steps
// of their own where an object has to be read by its base class and still come back as its
// concrete one. Small factories supply one option value per class, and a holder struct places
// options inside an enclosing object. Each test builds its own objects, so none depends on another
// having run.
template <class T>
const cls_base* native() { return &cls_reg::get_cls_base<T>(); }

// A row holds the expected class name, the registry's entry for the C++ type, the name of the base
// ("" for none) and the member names. They are compared with literals, so renaming, adding or
// reordering a member of a listed class also means changing its row here.
TEST(catalogue_registry, value_classes_resolve_with_their_members_in_order)
{
    // Shared by the rows for option_value_<T>, which have one member called value. The root class
    // and the unset class have no members and get an empty list.
    const std::vector<std::string> value{"value"};
    // The registered names are texts of their own and need not follow the C++ spelling:
    // option_value_<long> is expected as trel::option_value_int64_t, and option_value_<signed
    // char> as trel::option_value_int8_t.
    const class_shape shapes[] = {
        {"trel::user_id", native<user_id>(), "", {"username"}},
        {"trel::group_id", native<group_id>(), "", {"groupid"}},
        {"trel::database_name", native<database_name>(), "", {"_name"}},
        {"trel::object_name", native<object_name>(), "", {"objectname"}},
        {"trel::queue_id", native<queue_id>(), "", {"_queue_id"}},

        {"trel::option_value", native<option_value>(), "", {}},
        {"trel::option_value_bool", native<option_value_<bool>>(), "trel::option_value", value},
        {"trel::option_value_char", native<option_value_<char>>(), "trel::option_value", value},
        {"trel::option_value_wchar_t", native<option_value_<wchar_t>>(), "trel::option_value", value},
        {"trel::option_value_float", native<option_value_<float>>(), "trel::option_value", value},
        {"trel::option_value_double", native<option_value_<double>>(), "trel::option_value", value},
        {"trel::option_value_int8_t", native<option_value_<signed char>>(), "trel::option_value", value},
        {"trel::option_value_int16_t", native<option_value_<short>>(), "trel::option_value", value},
        {"trel::option_value_int32_t", native<option_value_<int>>(), "trel::option_value", value},
        {"trel::option_value_int64_t", native<option_value_<long>>(), "trel::option_value", value},
        {"trel::option_value_uint8_t", native<option_value_<unsigned char>>(), "trel::option_value", value},
        {"trel::option_value_uint16_t", native<option_value_<unsigned short>>(), "trel::option_value", value},
        {"trel::option_value_uint32_t", native<option_value_<unsigned int>>(), "trel::option_value", value},
        {"trel::option_value_uint64_t", native<option_value_<unsigned long>>(), "trel::option_value", value},
        {"trel::option_value_std::string", native<option_value_<std::string>>(), "trel::option_value", value},
        {"trel::option_value___KMV_NS__::obj_id", native<option_value_<obj_id>>(), "trel::option_value", value},
        {"trel::option_value_unset", native<option_value_unset>(), "trel::option_value", {}},
        {"trel::option", native<option>(), "", {"key", "value"}},
        {"trel::option_set", native<option_set>(), "", {"_set"}},
        {"trel::option_key", native<option_key>(), "", {}},
        {"trel::DBItemBase", native<DBItemBase>(), "", {"_options"}},

        {"trel::db_property", native<db_property>(), "", {}},
        {"trel::db_property_key", native<db_property_key>(), "", {"_key"}},
        {"trel::db_stats",
         native<db_stats>(),
         "trel::db_property",
         {"total_object_count", "total_object_cache_count", "total_object_cache_size", "total_object_size_on_disk",
          "total_index_size_on_disk", "total_type_index_size_on_disk", "total_field_index_size_on_disk",
          "transaction_number", "last_write", "last_read", "created"}},
        {"trel::trel_version",
         native<trel_version>(),
         "trel::db_property",
         {"version_source_control", "long_desc", "short_desc", "version"}},
        {"trel::server_logs", native<server_logs>(), "trel::db_property", {"log_settings"}},
        {"trel::server_logs::category_log_setting", native<server_logs::category_log_setting>(), "",
         {"category", "levels"}},
        {"trel::db_property_value<bool>", native<db_property_value<bool>>(), "trel::db_property", {"_value"}},
        {"trel::query_options", native<query_options>(), "", {"_options"}},
        {"trel::fetch_options", native<fetch_options>(), "", {"_options"}},

        {"trel::Queue::QueueStatus", native<Queue::QueueStatus>(), "", {"_closed", "_failed"}},
        {"trel::Queue", native<Queue>(), "", {"_queue_id", "_queued_objects"}},
    };
    for (const class_shape& s : shapes)
        expect_shape(s);
}

// Each value class read back through the polymorphic root, as an option's
// value travels.
struct value_case {
    const char* name;
    // Makes a new object on each call and passes its ownership to the caller. Returning the base
    // pointer lets one table hold cases of different value classes.
    std::function<std::unique_ptr<option_value>()> make;
};

// T is deduced from the argument and so picks the class under test: value_of(0.5f) makes an
// option_value_<float>, where value_of(0.5) would make an option_value_<double>. This is why the
// narrow integers in the table are cast; without the cast, -32768 would test the int class a
// second time.
template <class T>
std::function<std::unique_ptr<option_value>()> value_of(T v)
{
    // The capture is a copy, so the factory stays usable after value_of has returned, and making
    // an object leaves the captured value as it was.
    return [v] { return std::make_unique<option_value_<T>>(v); };
}

TEST(catalogue_registry, every_option_value_class_round_trips_as_itself)
{
    // The integer rows sit at an end of their range, where a lost byte or a wrong sign would show:
    // INT_MIN and LONG_MIN for signed types, UINT_MAX and ULONG_MAX for unsigned ones. The text is
    // given its length of 3, because a string built from the literal alone would end at the zero
    // byte and hold just "a".
    const value_case cases[] = {
        {"bool", value_of(true)},
        {"char", value_of(static_cast<char>(-1))},
        {"wchar_t", value_of(static_cast<wchar_t>(0x10FFFF))},
        {"float", value_of(0.5f)},
        {"double", value_of(-1e300)},
        {"int8", value_of(static_cast<signed char>(-128))},
        {"int16", value_of(static_cast<short>(-32768))},
        {"int32", value_of(INT_MIN)},
        {"int64", value_of(LONG_MIN)},
        {"uint8", value_of(static_cast<unsigned char>(255))},
        {"uint16", value_of(static_cast<unsigned short>(65535))},
        {"uint32", value_of(UINT_MAX)},
        {"uint64", value_of(ULONG_MAX)},
        {"text with a zero byte", value_of(std::string("a\0b", 3))},
        {"object id", value_of(obj_id(0xfedcba9876543210))},
        {"unset", [] { return std::unique_ptr<option_value>(std::make_unique<option_value_unset>()); }},
    };
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<option_value> sent = c.make();
        id_model model;
        srl_bin s(model);
        std::ostringstream os;
        // typeid of the dereferenced pointer gives the dynamic class, so the object is written as,
        // say, option_value_<bool>. The reader below asks just for option_value and has to find
        // the concrete class from the data.
        s.externalize_graph(os, cls_reg::get_cls(typeid(*sent)), sent.get());
        const std::unique_ptr<option_value> back = read_graph<option_value>(os.str());
        // A failure here ends the whole test, not just this case, because the checks that follow
        // dereference back.
        ASSERT_TRUE(back);
        // The class is compared by itself, so the result does not depend on whether equals or str
        // tells two value classes apart.
        EXPECT_EQ(typeid(*back), typeid(*sent));
        EXPECT_TRUE(back->equals(*sent));
        EXPECT_EQ(back->str(), sent->str());
    }
}

TEST(catalogue_registry, options_and_items_round_trip_with_owned_values)
{
    // The int literal selects option_value_<int>; the typeid check below confirms that this type
    // survives the trip.
    const option single("cache_size", 1000);
    const std::unique_ptr<option> single_back = round_trip(single);
    EXPECT_EQ(single_back->key(), "cache_size");
    ASSERT_NE(single_back->value(), nullptr);
    EXPECT_EQ(typeid(*single_back->value()), typeid(option_value_<int>));
    EXPECT_TRUE(single_back->value()->equals(option_value_<int>(1000)));

    DBItemBase item;
    // The options are added as owner, label, removed, ratio but are expected back in key order:
    // label, owner, ratio, removed.
    option_set set;
    set.add(option("owner", obj_id(0x1122334455667788)));
    set.add(option("label", std::string("index of names")));
    // An unset value is still a value object, so this option can be read back, while one that has
    // no value at all is refused.
    set.add(option("removed", std::unique_ptr<option_value>(std::make_unique<option_value_unset>())));
    set.add(option("ratio", 0.25));
    item.assign_options(set);
    const std::unique_ptr<DBItemBase> item_back = round_trip(item);
    EXPECT_TRUE(item_back->options() == set);
    std::vector<std::string> keys;
    for (const auto& [key, opt] : item_back->options())
        keys.push_back(key + "=" + opt.value()->str());
    // The texts show the values in their printed form: 0x1122334455667788 becomes the decimal
    // 1234605616436508552, and 0.25 is printed with six decimals.
    EXPECT_EQ(keys, (std::vector<std::string>{"label=index of names", "owner=1234605616436508552",
                                              "ratio=0.250000", "removed=<unset>"}));
}

// Options inside a message, after its other members.
struct option_holder {
    std::int32_t key = 4;
    std::vector<trel::option> options;
    static inline trel::cls<option_holder> kmv_class{"cattest::option_holder"};
    // A field added to the struct has to be named here as well to become part of the class
    // description.
    static void kmv_class_init(trel::cls<option_holder>& c)
    {
        c.member(&option_holder::key, "key");
        c.member(&option_holder::options, "options");
    }
};

TEST(catalogue_registry, an_option_read_without_a_value_is_refused)
{
    // A default option has none; a plain option_value is none either.
    const option no_value;
    EXPECT_THROW(round_trip(no_value), exception_read_failed);
    // The value pointer is not null here, but it points to an object of the root class itself,
    // which carries no value.
    const option plain("k", std::make_unique<option_value>());
    EXPECT_THROW(round_trip(plain), exception_read_failed);

    // Also inside another object, after options that are fine.
    option_holder holder;
    holder.options.emplace_back("good", 1);
    // Puts a default option behind a good one, so the refusal has to come from an element in the
    // middle of a larger read.
    holder.options.emplace_back();
    EXPECT_THROW(round_trip(holder), exception_read_failed);
    // Taking away just the default option makes the same holder readable, which shows that this
    // element alone caused the refusal.
    holder.options.pop_back();
    const std::unique_ptr<option_holder> back = round_trip(holder);
    ASSERT_EQ(back->options.size(), 1u);
    EXPECT_TRUE(back->options[0].value()->equals(option_value_<int>(1)));
}

TEST(catalogue_registry, names_and_request_words_round_trip)
{
    // Both letter cases, the byte 0xff and the space at the end would reveal case folding,
    // re-encoding or trimming.
    const std::string text("Mixed Case \xff text ");
    EXPECT_EQ(round_trip(user_id(text))->text(), text);
    EXPECT_EQ(round_trip(group_id(text))->text(), text);
    EXPECT_EQ(round_trip(database_name(text))->text(), text);
    EXPECT_EQ(round_trip(object_name(text))->text(), text);
    EXPECT_EQ(round_trip(queue_id(text))->text(), text);
    EXPECT_EQ(round_trip(queue_id(""))->text(), "");

    // The key is compared with the number 3 and not with its enumerator, so renumbering
    // log_settings, which would change what stored keys mean, fails here.
    EXPECT_EQ(round_trip(db_property_key(db_property_key::log_settings))->key(), 3u);
    EXPECT_EQ(round_trip(fetch_options(0x40FFFFFF))->_options, 0x40FFFFFFu);
    query_options q;
    // The word need not be a sensible set of options. Its top bit is set and its bytes all differ,
    // so a swapped byte or a dropped bit would show.
    q._options = 0xdeadbeef;
    EXPECT_EQ(round_trip(q)->_options, 0xdeadbeefu);
}

// Writes sent under its own type but reads it as a db_property, so the concrete class has to come
// from the data. Returns null, with a failure recorded, when another class came back; callers must
// test the result before using it.
template <class P>
std::unique_ptr<P> property_round_trip(const P& sent)
{
    std::unique_ptr<db_property> back = read_graph<db_property>(write_graph(sent));
    auto* typed = dynamic_cast<P*>(back.get());
    EXPECT_NE(typed, nullptr) << "came back as " << typeid(*back).name();
    // EXPECT_NE records the failure but does not leave the function, and the ASSERT forms cannot
    // be used in a function that returns a value, so the way out is written by hand. On this path
    // back still owns the object and frees it.
    if (!typed)
        return nullptr;
    // typed and back point to the same object. Giving up ownership before the new pointer takes it
    // keeps the object from being deleted twice.
    back.release();
    return std::unique_ptr<P>(typed);
}

TEST(catalogue_registry, properties_round_trip_as_their_own_class)
{
    // Each counter gets a different number, so two members swapped on the way would be noticed.
    db_stats stats;
    stats.total_object_count = 1;
    stats.total_object_cache_count = 2;
    stats.total_object_cache_size = 3;
    stats.total_object_size_on_disk = 4;
    stats.total_index_size_on_disk = 5;
    stats.total_type_index_size_on_disk = 6;
    stats.total_field_index_size_on_disk = 7;
    stats.transaction_number = 0xffffffffffffffff;
    // This time is exact to the nanosecond, so storing it in a coarser unit would lose the last
    // digits. The one below it lies before the epoch and needs a sign.
    stats.last_write = time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));
    stats.last_read = time_point(std::chrono::nanoseconds(-5));
    stats.created = time_point(std::chrono::nanoseconds(42));
    const auto stats_back = property_round_trip(stats);
    ASSERT_TRUE(stats_back);
    EXPECT_EQ(stats_back->total_object_count, 1u);
    EXPECT_EQ(stats_back->total_object_cache_count, 2u);
    EXPECT_EQ(stats_back->total_object_cache_size, 3u);
    EXPECT_EQ(stats_back->total_object_size_on_disk, 4u);
    EXPECT_EQ(stats_back->total_index_size_on_disk, 5u);
    EXPECT_EQ(stats_back->total_type_index_size_on_disk, 6u);
    EXPECT_EQ(stats_back->total_field_index_size_on_disk, 7u);
    EXPECT_EQ(stats_back->transaction_number, 0xffffffffffffffffu);
    EXPECT_EQ(stats_back->last_write, stats.last_write);
    EXPECT_EQ(stats_back->last_read, stats.last_read);
    EXPECT_EQ(stats_back->created, stats.created);

    trel_version version;
    version.version_source_control = "rev 7";
    version.long_desc = "long\ntext";
    version.short_desc = "short";
    version.version = "0.12.0";
    const auto version_back = property_round_trip(version);
    ASSERT_TRUE(version_back);
    EXPECT_EQ(version_back->version_source_control, "rev 7");
    EXPECT_EQ(version_back->long_desc, "long\ntext");
    EXPECT_EQ(version_back->short_desc, "short");
    EXPECT_EQ(version_back->version, "0.12.0");

    server_logs logs;
    // The levels are a map from level to flag. trace is put in before error, yet error comes first
    // when read, because the map orders by number.
    logs.log_settings.push_back({"", {{server_logs::trace, false}, {server_logs::error, true}}});
    logs.log_settings.push_back({"other", {{server_logs::database, true}}});
    const auto logs_back = property_round_trip(logs);
    ASSERT_TRUE(logs_back);
    ASSERT_EQ(logs_back->log_settings.size(), 2u);
    EXPECT_EQ(logs_back->log_settings[0].category, "");
    // The numbers are written out in place of the enumerators: error is 1, trace is 4 and, in the
    // next entry, database is 6. Stored settings hold these numbers, so changing an enumerator's
    // value fails here.
    EXPECT_EQ(logs_back->log_settings[0].levels, (std::map<std::int32_t, bool>{{1, true}, {4, false}}));
    EXPECT_EQ(logs_back->log_settings[1].category, "other");
    EXPECT_EQ(logs_back->log_settings[1].levels, (std::map<std::int32_t, bool>{{6, true}}));

    // Both values are needed: a flag that was lost and replaced by a default would still match one
    // of them.
    for (bool on : {true, false}) {
        const auto flag_back = property_round_trip(db_property_value<bool>(on));
        ASSERT_TRUE(flag_back);
        EXPECT_EQ(flag_back->value(), on);
    }
}

TEST(catalogue_registry, a_queue_and_its_status_round_trip)
{
    for (const Queue::QueueStatus& status :
         {Queue::QueueStatus(true, false), Queue::QueueStatus(false, true), Queue::QueueStatus()}) {
        EXPECT_EQ(*round_trip(status), status);
    }
    Queue queue(queue_id("jobs"));
    // The ids go in as 3, 1, 2, so the pops below can tell the order of arrival from an order by
    // id.
    queue.push(std::vector<obj_id>{obj_id(3), obj_id(1), obj_id(2)});
    const std::unique_ptr<Queue> back = round_trip(queue);
    EXPECT_EQ(back->id().text(), "jobs");
    EXPECT_EQ(back->wait_and_pop(), obj_id(3));
    EXPECT_EQ(back->wait_and_pop(), obj_id(1));
    EXPECT_EQ(back->wait_and_pop(), obj_id(2));
    // Three ids went in and three came out, so the null id from peek shows that the copy held
    // nothing more.
    EXPECT_EQ(back->peek(), obj_id::null());
    EXPECT_TRUE(back->good());
}

} // namespace
} // namespace cattest
