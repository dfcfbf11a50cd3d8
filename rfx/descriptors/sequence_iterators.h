#pragma once
// Iterators that the sequence descriptors hand out: they walk or fill a
// sequence whose item type the caller knows only from the item descriptor.
// All are made on the heap; the caller deletes them.

#include <iterator>
#include <list>
#include <utility>

namespace trel {

class sequence_iterator_base {
public:
    virtual ~sequence_iterator_base() = default;
    virtual bool has_next() const = 0;
    // The writable address of the next item; advances.
    virtual void* next() = 0;
};

class sequence_const_iterator_base {
public:
    virtual ~sequence_const_iterator_base() = default;
    virtual bool has_next() const = 0;
    // The address of the next item; advances.
    virtual const void* next() = 0;
};

class sequence_insert_iterator_base {
public:
    virtual ~sequence_insert_iterator_base() = default;
    // The writable address of a new default item for the caller to fill.
    virtual void* insert() = 0;
    // Makes the items inserted so far part of the sequence.
    virtual void commit() = 0;
};

template <class S>
class sequence_iterator final : public sequence_iterator_base {
public:
    explicit sequence_iterator(S* seq) : _seq(seq), _pos(seq->begin()) {}
    bool has_next() const override { return _pos != _seq->end(); }
    // Items of a set are const to the set; the post-read walk changes
    // nothing that orders them.
    void* next() override { return const_cast<void*>(static_cast<const void*>(std::addressof(*_pos++))); }

private:
    S* _seq;
    typename S::iterator _pos;
};

template <class S>
class sequence_const_iterator final : public sequence_const_iterator_base {
public:
    explicit sequence_const_iterator(const S* seq) : _seq(seq), _pos(seq->begin()) {}
    bool has_next() const override { return _pos != _seq->end(); }
    const void* next() override { return std::addressof(*_pos++); }

private:
    const S* _seq;
    typename S::const_iterator _pos;
};

// Lists: each item is appended at once and filled in place; list nodes never
// move, so the address stays valid.
template <class L>
class sequence_insert_iterator final : public sequence_insert_iterator_base {
public:
    explicit sequence_insert_iterator(L* list) : _list(list) {}
    void* insert() override { return std::addressof(_list->emplace_back()); }
    void commit() override {}

private:
    L* _list;
};

// Sets: an item's order is final only once the reader has resolved the
// pointers of the whole graph, so items wait in a list of their own until
// commit(). Equal items are dropped, the first one read wins. A reference
// item's copy in the set lists itself under its id; the staged items delist
// when the iterator is deleted.
template <class S>
class sequence_delayed_insert_iterator final : public sequence_insert_iterator_base {
public:
    explicit sequence_delayed_insert_iterator(S* set) : _set(set) {}
    void* insert() override { return std::addressof(_items.emplace_back()); }
    void commit() override
    {
        for (const auto& item : _items)
            _set->insert(item);
    }

private:
    std::list<typename S::key_type> _items;
    S* _set;
};

} // namespace trel
