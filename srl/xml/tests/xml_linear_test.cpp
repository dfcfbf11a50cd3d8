// The reader's time follows the size of its input, whatever the nesting:
// documents that open arrays inside arrays and close only some of them
// (generated from a printed seed, deeper as they grow) cost about what a
// flat document of the same size costs, measured side by side in the same
// run. Measuring the items of an array once per level would make them cost
// the depth times the size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml.h"
#include "srl/xml/xml_syntax_exceptions.h"
#include "xml_test_classes.h"

namespace xml_linear_test {

const std::string head = "<objectlibrary serializer=\"trel::srl_xml\"><object type=\"xt::tree\" id=\"0000000000000001\">";
const std::string tail = "</object></objectlibrary>";
// Inside a tree: its list of kids, open.
const std::string kids_open = "<memberlist><member type=\"sequence\" name=\"kids\"><sequence item.type=\"xt::tree\">";
const std::string kids_close = "</sequence></member></memberlist>";
// A kid without kids of its own.
const std::string leaf = "<item>" + kids_open + kids_close + "</item>";

double thread_seconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The processor time of the quickest of three reads of the text as an
// xt::tree; a read may be refused.
double read_seconds(const std::string& text)
{
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 3; ++round) {
        xt::recording_model model;
        std::istringstream is(text);
        void* out = nullptr;
        const double start = thread_seconds();
        try {
            trel::srl_xml(model).internalize_graph(is, xt::tree::kmv_class, &out);
        } catch (const trel::exception&) {
        } catch (const trel::exception_kmv_xmlnode_base&) {
        }
        best = std::min(best, thread_seconds() - start);
        delete static_cast<xt::tree*>(out);
    }
    return best;
}

// Lists opened inside lists down to `depth` levels, kids added at every
// level on the way, some lists closed again, and the document cut off at
// `size` bytes with most of its lists still open.
std::string unbalanced(std::uint32_t seed, int depth, std::size_t size)
{
    std::mt19937 random(seed);
    std::string text = head + kids_open;
    int open = 1;
    while (text.size() < size) {
        const unsigned pick = random() % 8;
        if (pick < 3 && open < depth) {
            text += "<item>" + kids_open;
            ++open;
        } else if (pick == 3 && open > 1 && random() % 4 == 0) {
            text += kids_close + "</item>";
            --open;
        } else {
            text += leaf;
        }
    }
    return text;
}

// One list of leaves, closed as a writer closes it, of at least that size.
std::string flat(std::size_t size)
{
    std::string text = head + kids_open;
    while (text.size() + kids_close.size() + tail.size() < size)
        text += leaf;
    return text + kids_close + tail;
}

TEST(xml_linear, unbalanced_nestings_read_in_the_time_of_a_flat_document)
{
    const char* given = std::getenv("TREL_XML_LINEAR_SEED");
    const std::uint32_t seed = given ? std::uint32_t(std::strtoul(given, nullptr, 10)) : std::random_device()();
    std::cout << "xml_linear seed " << seed << " (TREL_XML_LINEAR_SEED)\n";
    const struct {
        int depth;
        std::size_t size;
    } shapes[] = {{50, 32 << 10}, {100, 64 << 10}, {200, 128 << 10}};
    for (const auto& s : shapes) {
        const std::string nested = unbalanced(seed + std::uint32_t(s.depth), s.depth, s.size);
        const std::string plain = flat(nested.size());
        const double nested_time = read_seconds(nested);
        const double plain_time = read_seconds(plain);
        std::cout << "depth " << s.depth << ", " << nested.size() << " bytes: " << nested_time * 1e3 << " ms, flat "
                  << plain.size() << " bytes: " << plain_time * 1e3 << " ms, ratio " << nested_time / plain_time
                  << "\n";
        // Generous: both walk every character once, the flat one builds more.
        EXPECT_LT(nested_time, 4 * plain_time) << "depth " << s.depth << ", " << nested.size() << " bytes";
    }
}

} // namespace xml_linear_test
