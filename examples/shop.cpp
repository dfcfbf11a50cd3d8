// A small application of the reflection core: it declares a base class and
// two classes derived from it, with members of several kinds, and prints
// what the class registry knows of them.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "trel/rfx.h"

namespace shop {

// The base of everything the shop keeps.
class item {
public:
    // Makes the class polymorphic, so an item pointer can tell which derived object it points to,
    // and deleting through it is well defined.
    virtual ~item() = default;

    trel::obj_id id;
    std::string name;

    static trel::cls<item> kmv_class;
    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::id, "_id");
        c.member(&item::name, "_name");
    }
};
// Defined after the class is complete. Only the class id is given here; the members are listed in
// kmv_class_init.
trel::cls<item> item::kmv_class("shop::item");

class book : public item {
public:
    std::int32_t pages = 0;
    double price = 0;
    // Thirteen characters fill the array and leave no room for a terminating zero, so it must not
    // be read as a C string.
    char isbn[13] = {};
    std::wstring title;
    trel::time_point published;

    static trel::cls<book> kmv_class;
    static void kmv_class_init(trel::cls<book>& c)
    {
        // Declares the inherited part, so the members of item are not listed again.
        c.base<item>();
        c.member(&book::pages, "_pages");
        c.member(&book::price, "_price");
        c.member(&book::isbn, "_isbn");
        c.member(&book::title, "_title");
        c.member(&book::published, "_published");
    }
};
trel::cls<book> book::kmv_class("shop::book");

// Declared the header way: an inline descriptor, with its init function given
// to the constructor.
class lamp : public item {
public:
    bool on = false;
    std::uint16_t watts = 0;
    // A whole book held by value, not a reference to one; it shows a member whose own type is a
    // reflected class.
    book manual;

    static inline trel::cls<lamp> kmv_class{"shop::lamp", [](trel::cls<lamp>& c) {
                                                c.base<item>();
                                                c.member(&lamp::on, "_on");
                                                c.member(&lamp::watts, "_watts");
                                                c.member(&lamp::manual, "_manual");
                                            }};
};

} // namespace shop

namespace {

// Puts a descriptor into words by asking the general questions first and then trying the more
// specific descriptor types. For _watts, a std::uint16_t, the result is "primitive of 2 bytes".
std::string kind_of(const trel::cls_base& d)
{
    if (d.is_class())
        return "class";
    if (d.is_string())
        return "string";
    if (const auto* p = dynamic_cast<const trel::cls_primitive_base*>(&d))
        return fmt::format("{}primitive of {} byte{}", d.is_bool() ? "bool " : "", p->get_size(),
                           p->get_size() == 1 ? "" : "s");
    if (const auto* a = dynamic_cast<const trel::cls_array_base*>(&d))
        return fmt::format("array of {} x {}", a->get_sequence_size(), a->get_item_t()->clsid());
    return "other";
}

// Prints bases by id alone; their members appear when the base is printed in its turn.
void print_class(const trel::cls_class_base& d)
{
    fmt::print("{} (version {})\n", d.clsid(), d.get_version());
    for (const trel::cls_base* b : d.get_bases())
        fmt::print("  base   {}\n", b->clsid());
    for (const trel::mbr_base* m : d.get_members())
        fmt::print("  member {:<11} {:<17} {}\n", m->name(), m->get_cls().clsid(), kind_of(m->get_cls()));
}

} // namespace

int main()
{
    trel::init();

    std::vector<const trel::cls_class_base*> ours;
    for (const auto& [id, d] : trel::cls_reg::get_classes_id())
        if (id.text().starts_with("shop::"))
            ours.push_back(dynamic_cast<const trel::cls_class_base*>(d));
    // Makes the output independent of the order in which the registry lists its classes.
    std::sort(ours.begin(), ours.end(), [](auto* a, auto* b) { return a->clsid() < b->clsid(); });
    for (const auto* d : ours)
        print_class(*d);

    // Generic handling by class id: create, fill through a member
    // descriptor, reach the base part, destroy.
    const trel::cls_base& lamp_cls = trel::cls_reg::get_cls(trel::cls_id("shop::lamp"));
    void* obj = lamp_cls.create();
    *static_cast<std::uint16_t*>(shop::lamp::kmv_class.get_member(trel::mbr_id("_watts"))->get_ptr(obj)) = 40;
    // Steps up to the item part through the descriptors, as obj has no static type to convert
    // from.
    auto* base = static_cast<shop::item*>(lamp_cls.cast_up_base(shop::item::kmv_class, obj));
    base->id.generate();
    base->name = "desk lamp";
    // The way back: from the item part to the lamp that contains it, valid because the object was
    // created as a lamp.
    const auto* lamp = static_cast<const shop::lamp*>(shop::item::kmv_class.cast_down_base(lamp_cls, base));
    fmt::print("created {} {} \"{}\" of {} W; concrete type {}\n", lamp_cls.clsid(),
               lamp->id.value() != 0 ? "with an id" : "without id", lamp->name, lamp->watts,
               shop::item::kmv_class.get_concrete_type(base).clsid());
    // Ends the life of the object that base and lamp point into, so it comes after the last use of
    // both.
    lamp_cls.destroy(obj);
    return 0;
}
