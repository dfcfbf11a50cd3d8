/*
 * Defines the descriptors of the shared test classes, together with the init functions that
 * register bases and fields in the order the structs declare them.
 */
#include "test_classes.h"

namespace rfx_test {

trel::cls<grandparent> grandparent::kmv_class("rfx_test::grandparent");
void grandparent::kmv_class_init(trel::cls<grandparent>& c) { c.member(&grandparent::g, "g"); }

trel::cls<mixin> mixin::kmv_class("rfx_test::mixin");
void mixin::kmv_class_init(trel::cls<mixin>& c) { c.member(&mixin::m, "m"); }

trel::cls<parent> parent::kmv_class("rfx_test::parent");
void parent::kmv_class_init(trel::cls<parent>& c)
{
    c.base<mixin>();
    c.base<grandparent>();
    c.member(&parent::p, "p");
}

trel::cls<left> left::kmv_class("rfx_test::left");
void left::kmv_class_init(trel::cls<left>& c) { c.member(&left::l, "l"); }

trel::cls<grandchild> grandchild::kmv_class("rfx_test::grandchild");
void grandchild::kmv_class_init(trel::cls<grandchild>& c)
{
    c.base<left>();
    c.base<parent>();
    c.member(&grandchild::c, "c");
}

trel::cls<unrelated> unrelated::kmv_class("rfx_test::unrelated");

// value_type has no init function, so its descriptor is handed the one from value_type_init, which
// registers the field v as "_v".
trel::cls<value_type> value_type_descriptor("rfx_test::value_type", &value_type_init::kmv_class_init);

} // namespace rfx_test
