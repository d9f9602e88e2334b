// String-keyed hash table of value pointers. The table keeps copies of the
// keys but does not own the values unless it is cleared with deleteValues.
// Buckets are created on first use; the key list remembers every key in
// insertion order so clearing only touches buckets that were used.
#ifndef DOROVODOZ_OUTPUT_HASH_TABLE_H
#define DOROVODOZ_OUTPUT_HASH_TABLE_H

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

template <class T>
class CHashTable {
public:
    // Maps a key to a bucket index; an index outside 0..bucketCount-1 means
    // the key can be neither stored nor found.
    using HashFunction = int (*)(const char* key, int bucketCount);

    explicit CHashTable(int requestedSize = 1009, HashFunction hash = nullptr)
        : m_bucketCount(ChooseBucketCount(requestedSize)),
          m_hash(hash),
          m_buckets(static_cast<size_t>(m_bucketCount)) {}

    ~CHashTable() { Clear(false); }

    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;

    int BucketCount() const { return m_bucketCount; }
    int GetCount() const { return static_cast<int>(m_keys.size()); }

    // Adds key -> value at the end of its bucket. False, and no change, when
    // the key is null, empty or already present, when there is no hash
    // function, or when the hash gives an index out of range.
    bool Insert(const char* key, T* value) {
        int index = IndexOf(key);
        if (index < 0) return false;
        std::unique_ptr<Bucket>& bucket = m_buckets[static_cast<size_t>(index)];
        if (!bucket) bucket = std::make_unique<Bucket>();
        for (const Entry& e : *bucket) {
            if (e.key == key) return false;
        }
        bucket->push_back(Entry{std::string(key), value});
        m_keys.emplace_back(key);
        return true;
    }

    // The value stored under key, or null when absent.
    T* Find(const char* key) const {
        int index = IndexOf(key);
        if (index < 0) return nullptr;
        const std::unique_ptr<Bucket>& bucket = m_buckets[static_cast<size_t>(index)];
        if (!bucket) return nullptr;
        for (const Entry& e : *bucket) {
            if (e.key == key) return e.value;
        }
        return nullptr;
    }

    // Empties every bucket named by a stored key and forgets all keys. With
    // deleteValues the values are deleted too, each distinct pointer once
    // (the same value may have been stored under several keys).
    void Clear(bool deleteValues = false) {
        std::unordered_set<T*> deleted;
        for (const std::string& key : m_keys) {
            int index = IndexOf(key.c_str());
            if (index < 0) continue;
            std::unique_ptr<Bucket>& bucket = m_buckets[static_cast<size_t>(index)];
            if (!bucket) continue;
            if (deleteValues) {
                for (const Entry& e : *bucket) {
                    if (e.value && deleted.insert(e.value).second) delete e.value;
                }
            }
            bucket.reset();
        }
        m_keys.clear();
    }

private:
    struct Entry {
        std::string key;
        T* value;
    };
    using Bucket = std::vector<Entry>;

    static int ChooseBucketCount(int requested) {
        static const int primes[] = {1009, 5009, 10009, 20011, 50021, 100003, 200003, 500009};
        for (int p : primes) {
            if (p >= requested) return p;
        }
        return primes[sizeof(primes) / sizeof(primes[0]) - 1];
    }

    // Bucket index of key, or -1 when the key cannot be stored.
    int IndexOf(const char* key) const {
        if (!key || key[0] == '\0' || !m_hash) return -1;
        int index = m_hash(key, m_bucketCount);
        if (index < 0 || index >= m_bucketCount) return -1;
        return index;
    }

    int m_bucketCount;
    HashFunction m_hash;
    std::vector<std::unique_ptr<Bucket>> m_buckets;
    std::vector<std::string> m_keys;
};

#endif
