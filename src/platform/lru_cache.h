// A map bounded in entries and bytes that drops its least recently used entry, one at a time,
// to make room.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace Platform {

template <class Key, class Value, class Hash = std::hash<Key>>
class LruCache {
public:
    LruCache(size_t maxEntries, size_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

    // The entry, now the most recently used; null when absent.
    Value* Find(const Key& key)
    {
        auto it = map_.find(key);
        if (it == map_.end())
            return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->value;
    }

    // Adds an entry that is not there yet, of the given size, after dropping the least recently
    // used ones until it fits. The reference holds until the entry is dropped.
    Value& Insert(const Key& key, Value value, size_t bytes)
    {
        while (!order_.empty() && (map_.size() >= maxEntries_ || bytes_ + bytes > maxBytes_))
            DropOldest();
        order_.push_front(Node{key, std::move(value), bytes});
        map_.emplace(key, order_.begin());
        bytes_ += bytes;
        return order_.front().value;
    }

    // A changed size of an entry, as its value grew or shrank.
    void Resize(const Key& key, size_t bytes)
    {
        auto it = map_.find(key);
        if (it == map_.end())
            return;
        bytes_ = bytes_ - it->second->bytes + bytes;
        it->second->bytes = bytes;
    }

    void Clear()
    {
        map_.clear();
        order_.clear();
        bytes_ = 0;
    }

    size_t Size() const { return map_.size(); }
    size_t Bytes() const { return bytes_; }

private:
    struct Node {
        Key key;
        Value value;
        size_t bytes;
    };

    void DropOldest()
    {
        bytes_ -= order_.back().bytes;
        map_.erase(order_.back().key);
        order_.pop_back();
    }

    size_t maxEntries_;
    size_t maxBytes_;
    size_t bytes_ = 0;
    std::list<Node> order_;
    std::unordered_map<Key, typename std::list<Node>::iterator, Hash> map_;
};

}  // namespace Platform
