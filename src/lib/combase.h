// COM-style reference counting without a COM runtime, and the counted pointers.
//
// Objects start with a count of 1, are handed out with AddRef and deleted by the Release
// that brings the count to 0. Counts are atomic, so one object may be held by two threads.
#pragma once

#include "platform/sync.h"

#include <cstddef>
#include <cstdint>
#include <utility>

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using REFIID = const IID&;

// 1 when the 16 bytes are equal, else 0.
int IsEqualGuid(const GUID& a, const GUID& b);

constexpr IID IID_IUnknown = { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

// Only the shape of the first three operations; objects are deleted by their own Release.
class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Reports the failed check of a Release on a count that is already 0.
void ReportReleaseOfDeadObject();

// A plain interlocked count for an interface I (derived from IUnknown).
//
// The default QueryInterface refuses every identifier, IID_IUnknown included. A class that
// answers its own identifier overrides it and lets AnswerInterface do the work:
//
//     HRESULT QueryInterface(REFIID riid, void** ppv) override
//     {
//         return AnswerInterface(riid, ppv, IID_IArchive);
//     }
//
// A class with further identifiers tests them first and falls back to AnswerInterface.
// Derived destructors run from the Release that reaches 0; make them protected so that
// nobody deletes a counted object by hand.
template <class I>
class CComImpl : public I {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    uint32_t AddRef() override { return static_cast<uint32_t>(InterlockedIncrement(m_nRefCount)); }

    uint32_t Release() override
    {
        if (m_nRefCount.load() == 0) {
            ReportReleaseOfDeadObject();
            return 0;
        }
        int32_t count = InterlockedDecrement(m_nRefCount);
        if (count == 0) {
            delete this;
            return 0;
        }
        return static_cast<uint32_t>(count);
    }

protected:
    CComImpl() = default;
    virtual ~CComImpl() = default;
    CComImpl(const CComImpl&) = delete;
    CComImpl& operator=(const CComImpl&) = delete;

    // Answers IID_IUnknown and own with this object as an I, with one more reference.
    HRESULT AnswerInterface(REFIID riid, void** ppv, REFIID own)
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualGuid(riid, IID_IUnknown) || IsEqualGuid(riid, own)) {
            *ppv = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    InterlockedCount m_nRefCount { 1 };
};

template <class I>
class CComBaseT;

// The count with an optional outer object: when one is given at construction, the three
// IUnknown operations go to it, and this object's own count is left alone. Derived classes
// override InternalQueryInterface (see AnswerInterface) and their destructor.
template <>
class CComBaseT<IUnknown> : public IUnknown {
public:
    explicit CComBaseT(IUnknown* outer = nullptr) : m_pOuter(outer) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        return m_pOuter ? m_pOuter->QueryInterface(riid, ppv) : InternalQueryInterface(riid, ppv);
    }
    uint32_t AddRef() override { return m_pOuter ? m_pOuter->AddRef() : InternalAddRef(); }
    uint32_t Release() override { return m_pOuter ? m_pOuter->Release() : InternalRelease(); }

    CComBaseT(const CComBaseT&) = delete;
    CComBaseT& operator=(const CComBaseT&) = delete;

protected:
    virtual ~CComBaseT() = default;

public:
    virtual HRESULT InternalQueryInterface(REFIID, void** ppv)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    virtual uint32_t InternalAddRef() { return static_cast<uint32_t>(InterlockedIncrement(m_nRefCount)); }

    virtual uint32_t InternalRelease()
    {
        if (m_nRefCount.load() == 0)
            return 0;
        int32_t count = InterlockedDecrement(m_nRefCount);
        if (count == 0) {
            delete this;
            return 0;
        }
        return static_cast<uint32_t>(count);
    }

protected:
    // Answers IID_IUnknown and own with this object, with one more reference (through the
    // outer object when there is one).
    HRESULT AnswerInterface(REFIID riid, void** ppv, REFIID own)
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualGuid(riid, IID_IUnknown) || IsEqualGuid(riid, own)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    IUnknown* m_pOuter;
    InterlockedCount m_nRefCount { 1 };
};

// Disposes of one pointer of a kind fixed by the derived class.
class deleter_base {
public:
    virtual ~deleter_base() = default;
    virtual void Destroy(void* p) = 0;
    virtual deleter_base* Clone() const = 0;
};

// Gives the object back through its own Release.
template <class T>
struct release_deleter {
    void operator()(T* p) const
    {
        if (p)
            p->Release();
    }
};

template <class T>
struct array_deleter {
    void operator()(T* p) const { delete[] p; }
};

template <class T, class P>
class deleter_impl final : public deleter_base {
public:
    void Destroy(void* p) override { m_policy(static_cast<T*>(p)); }
    deleter_base* Clone() const override { return new deleter_impl; }

private:
    [[no_unique_address]] P m_policy;
};

// The counter shared by the CountedPtrs of one target.
struct CountedPtrCounter {
    InterlockedCount references;
    deleter_base* deleter;
};

// A shared pointer whose last copy gives the target to its deleter.
template <class T>
class CountedPtr {
public:
    CountedPtr() = default;

    // Made for objects that end through their own Release (sprites).
    explicit CountedPtr(T* p)
        : CountedPtr(p, new deleter_impl<T, release_deleter<T>>)
    {
    }

    // Takes ownership of deleter, which disposes of p with the last copy.
    CountedPtr(T* p, deleter_base* deleter)
        : m_p(p)
        , m_pCounter(new CountedPtrCounter { { 1 }, deleter })
    {
    }

    CountedPtr(const CountedPtr& other)
        : m_p(other.m_p)
        , m_pCounter(other.m_pCounter)
    {
        if (m_pCounter)
            InterlockedIncrement(m_pCounter->references);
    }

    CountedPtr(CountedPtr&& other) noexcept
        : m_p(std::exchange(other.m_p, nullptr))
        , m_pCounter(std::exchange(other.m_pCounter, nullptr))
    {
    }

    CountedPtr& operator=(CountedPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        std::swap(m_pCounter, other.m_pCounter);
        return *this;
    }

    ~CountedPtr() { Release(); }

    // Drops this copy's share; the last one destroys the target, the deleter and the counter.
    void Release()
    {
        CountedPtrCounter* counter = std::exchange(m_pCounter, nullptr);
        T* p = std::exchange(m_p, nullptr);
        if (!counter)
            return;
        if (InterlockedDecrement(counter->references) != 0)
            return;
        if (p && counter->deleter)
            counter->deleter->Destroy(p);
        delete counter->deleter;
        delete counter;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // The number of copies sharing the target; 0 for an empty pointer.
    int32_t UseCount() const { return m_pCounter ? m_pCounter->references.load() : 0; }

private:
    T* m_p = nullptr;
    CountedPtrCounter* m_pCounter = nullptr;
};

// Owns one array at a time; the deleter is made with the first array and serves every later one.
template <class T>
class DeleterHolder {
public:
    DeleterHolder() = default;
    explicit DeleterHolder(T* p) { Reset(p); }

    ~DeleterHolder()
    {
        if (m_p && m_pDeleter)
            m_pDeleter->Destroy(m_p);
        m_p = nullptr;
        delete m_pDeleter;
    }

    DeleterHolder(const DeleterHolder&) = delete;
    DeleterHolder& operator=(const DeleterHolder&) = delete;

    void Reset(T* q)
    {
        if (q == m_p)
            return;
        if (m_p && m_pDeleter)
            m_pDeleter->Destroy(m_p);
        m_p = q;
        if (q && !m_pDeleter)
            m_pDeleter = new deleter_impl<T, array_deleter<T>>;
    }

    T* Get() const { return m_p; }
    T& operator[](size_t index) const { return m_p[index]; }
    const deleter_base* Deleter() const { return m_pDeleter; }

private:
    T* m_p = nullptr;
    deleter_base* m_pDeleter = nullptr;
};

// Owns one reference to an object: storing a raw pointer takes it over without AddRef, and
// the holder's end gives it back. ReleasePolicy names how; the default is the object's own
// Release, another policy serves an object whose counted part sits inside it.
template <class T, class ReleasePolicy = release_deleter<T>>
class InterfaceHolder {
public:
    InterfaceHolder() = default;
    explicit InterfaceHolder(T* p) : m_p(p) {}
    ~InterfaceHolder() { Clear(); }

    InterfaceHolder(const InterfaceHolder&) = delete;
    InterfaceHolder& operator=(const InterfaceHolder&) = delete;
    InterfaceHolder(InterfaceHolder&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    InterfaceHolder& operator=(InterfaceHolder&& other) noexcept
    {
        if (this != &other)
            Attach(std::exchange(other.m_p, nullptr));
        return *this;
    }

    // Takes over p's reference; one already held is given back first.
    void Attach(T* p)
    {
        Clear();
        m_p = p;
    }

    // Gives the held reference back and becomes empty.
    void Clear()
    {
        if (T* p = std::exchange(m_p, nullptr))
            ReleasePolicy()(p);
    }

    // Empties the holder and returns the address to fill, for calls that hand out a pointer.
    T** Receive()
    {
        Clear();
        return &m_p;
    }

    // Gives up ownership without releasing.
    T* Detach() { return std::exchange(m_p, nullptr); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
