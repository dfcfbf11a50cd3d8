#pragma once
// The application classes the seeding program stores: a class in a
// namespace and one without, a base class and one derived from it, and
// members of every kind the shell prints (numbers, narrow and wide strings,
// a time point, a vector, a map, a reference, a pointer, an embedded class).
// Tests that read the seeded objects back in-process include this header.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "trel/rfx.h"

// A point of the plane; the class the bulk of the objects belong to.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string label;

    static void kmv_class_init(trel::cls<Point>& c)
    {
        c.member(&Point::x, "x");
        c.member(&Point::y, "y");
        c.member(&Point::label, "label");
    }
    static inline trel::cls<Point> kmv_class{"Point"};
};

namespace app {

// Embedded in a person, never stored on its own.
struct Address {
    std::string street;
    std::int32_t number = 0;

    static void kmv_class_init(trel::cls<Address>& c)
    {
        c.member(&Address::street, "street");
        c.member(&Address::number, "number");
    }
    static inline trel::cls<Address> kmv_class{"app::Address"};
};

struct Person {
    virtual ~Person() = default;

    std::string name;
    std::wstring nickname;
    std::int32_t age = 0;
    double height = 0;
    trel::time_point born;
    std::vector<std::string> tags;
    std::map<std::string, std::int32_t> scores;
    Address address;
    trel::ref<Point> home;
    Person* best_friend = nullptr;

    static void kmv_class_init(trel::cls<Person>& c)
    {
        c.member(&Person::name, "name");
        c.member(&Person::nickname, "nickname");
        c.member(&Person::age, "age");
        c.member(&Person::height, "height");
        c.member(&Person::born, "born");
        c.member(&Person::tags, "tags");
        c.member(&Person::scores, "scores");
        c.member(&Person::address, "address");
        c.member(&Person::home, "home");
        c.member(&Person::best_friend, "best_friend");
    }
    static inline trel::cls<Person> kmv_class{"app::Person"};
};

// A person with an employer: the derived class.
struct Employee : Person {
    std::string company;
    double salary = 0;

    static void kmv_class_init(trel::cls<Employee>& c)
    {
        c.base<Person>();
        c.member(&Employee::company, "company");
        c.member(&Employee::salary, "salary");
    }
    static inline trel::cls<Employee> kmv_class{"app::Employee"};
};

// Text of every kind, stored by the seeding program's "texts" run alone
// (text_samples.h holds what it stores).
struct Note {
    std::int32_t n = 0;
    std::string text;
    std::wstring wide;
    std::vector<std::string> lines;
    std::map<std::string, std::string> tags;

    static void kmv_class_init(trel::cls<Note>& c)
    {
        c.member(&Note::n, "n");
        c.member(&Note::text, "text");
        c.member(&Note::wide, "wide");
        c.member(&Note::lines, "lines");
        c.member(&Note::tags, "tags");
    }
    static inline trel::cls<Note> kmv_class{"app::Note"};
};

} // namespace app

// Shapes the generated C++ must translate, stored by the seeding program's
// "shapes" run alone: an object id member, a class used only inside
// containers (no object of its own), an id that is a template's name and a
// member name that is no C++ name.
namespace shapes {

struct Part {
    std::int32_t n = 0;
    std::string label;

    static void kmv_class_init(trel::cls<Part>& c)
    {
        c.member(&Part::n, "n");
        c.member(&Part::label, "label");
    }
    static inline trel::cls<Part> kmv_class{"shapes::Part"};
};

struct Holder {
    trel::obj_id owner;
    std::vector<Part> parts;
    std::map<std::int32_t, Part> by_number;

    static void kmv_class_init(trel::cls<Holder>& c)
    {
        c.member(&Holder::owner, "owner");
        c.member(&Holder::parts, "parts");
        c.member(&Holder::by_number, "by_number");
    }
    static inline trel::cls<Holder> kmv_class{"shapes::Holder"};
};

struct Box {
    std::int32_t odd = 0;

    static void kmv_class_init(trel::cls<Box>& c) { c.member(&Box::odd, "odd name<&>\"'"); }
    static inline trel::cls<Box> kmv_class{"awk::Box<int, std::string>"};
};

} // namespace shapes
