/*
 * Checks reference counting and interface lookup on two small COM classes, then the holders that
 * own objects for their users. Thing keeps its own count, while Inner can pass its IUnknown calls
 * on to an outer object. The helpers report their end through counters that outlive them, so a
 * test can see that an object is gone without touching it. A new COM object starts with one
 * reference, which the test must give back or hand to a holder.
 */
#include "lib/combase.h"

#include "platform/debug.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr IID IID_ITestThing = { 0x1B3C5D7E, 0x1111, 0x2222, { 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA } };
// Differs from IID_ITestThing in the last byte alone, so a comparison that stops early would take
// the two for equal.
constexpr IID IID_Other = { 0x1B3C5D7E, 0x1111, 0x2222, { 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAB } };
constexpr IID IID_Inner = { 0x0C0FFEE0, 0x0001, 0x0002, { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 } };

class ITestThing : public IUnknown {
public:
    virtual int Value() = 0;
};

// Counts its own deletions; answers IUnknown and its interface, or nothing when refusing.
class Thing : public CComImpl<ITestThing> {
public:
    Thing(int* deleted, bool answers = true) : m_deleted(deleted), m_answers(answers) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!m_answers)
            return CComImpl<ITestThing>::QueryInterface(riid, ppv);
        return AnswerInterface(riid, ppv, IID_ITestThing);
    }
    int Value() override { return 42; }

    int32_t Count() const { return m_nRefCount.load(); }
    // Puts the count at zero while the object still exists, a state balanced calls cannot reach
    // because the last Release deletes it. Set it back to 1 afterwards, or no Release can delete
    // the object.
    void SetCount(int32_t count) { m_nRefCount = count; }

protected:
    ~Thing() override { ++*m_deleted; }

private:
    int* m_deleted;
    bool m_answers;
};

// A null outer makes it stand alone and count for itself. With an outer object its own count stays
// at 1 until InternalRelease.
class Inner : public CComBaseT<IUnknown> {
public:
    Inner(int* deleted, IUnknown* outer) : CComBaseT<IUnknown>(outer), m_deleted(deleted) {}

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override { return AnswerInterface(riid, ppv, IID_Inner); }

    int32_t Count() const { return m_nRefCount.load(); }
    void SetCount(int32_t count) { m_nRefCount = count; }

protected:
    ~Inner() override { ++*m_deleted; }

private:
    int* m_deleted;
};

TEST(ComImpl, CountsFromOneAndDeletesAtZero)
{
    int deleted = 0;
    Thing* thing = new Thing(&deleted);
    EXPECT_EQ(thing->Count(), 1);
    EXPECT_EQ(thing->AddRef(), 2u);
    EXPECT_EQ(thing->Release(), 1u);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(thing->Release(), 0u);
    EXPECT_EQ(deleted, 1);
}

TEST(ComImpl, ReleaseAtZeroReportsAndKeepsTheObject)
{
    int deleted = 0;
    Thing* thing = new Thing(&deleted);
    thing->SetCount(0);
    DebugCapture capture;
    EXPECT_EQ(thing->Release(), 0u);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(thing->Count(), 0);
    EXPECT_EQ(capture.Text(), u"Assert(0);\nFile lib/combase, line 33.\n");
    thing->SetCount(1);
    thing->Release();
    EXPECT_EQ(deleted, 1);
}

TEST(ComImpl, QueryInterface)
{
    struct Case {
        const char* name;
        bool answers;
        IID iid;
        HRESULT result;
    };
    const Case cases[] = {
        { "IUnknown", true, IID_IUnknown, S_OK },
        { "own interface", true, IID_ITestThing, S_OK },
        { "other interface", true, IID_Other, E_NOINTERFACE },
        { "default refuses IUnknown", false, IID_IUnknown, E_NOINTERFACE },
        { "default refuses own", false, IID_ITestThing, E_NOINTERFACE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int deleted = 0;
        Thing* thing = new Thing(&deleted, c.answers);
        void* out = &deleted;  // any stale value must be overwritten
        EXPECT_EQ(thing->QueryInterface(c.iid, &out), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(out, static_cast<ITestThing*>(thing));
            // A successful query adds a reference for the caller, taking the count from 1 to 2.
            // The Release below gives it back, so the final one reaches zero.
            EXPECT_EQ(thing->Count(), 2);
            EXPECT_EQ(static_cast<ITestThing*>(out)->Value(), 42);
            static_cast<ITestThing*>(out)->Release();
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(thing->Count(), 1);
        }
        // A null result pointer gives E_POINTER even for an identifier that would be refused, and
        // adds no reference: the next Release still deletes the object.
        EXPECT_EQ(thing->QueryInterface(c.iid, nullptr), E_POINTER);
        thing->Release();
        EXPECT_EQ(deleted, 1);
    }
}

// Four threads make 80000 AddRef and Release pairs in all. The test's own reference keeps the
// count between 1 and 5, so no thread may delete the object; a lost update could leave another
// final count or delete it early.
TEST(ComImpl, CountsAreAtomicAcrossThreads)
{
    int deleted = 0;
    Thing* thing = new Thing(&deleted);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([thing] {
            for (int i = 0; i < 20000; ++i) {
                thing->AddRef();
                thing->Release();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(thing->Count(), 1);
    EXPECT_EQ(deleted, 0);
    thing->Release();
    EXPECT_EQ(deleted, 1);
}

TEST(ComBase, StandaloneCountsAndIgnoresReleaseAtZero)
{
    int deleted = 0;
    Inner* inner = new Inner(&deleted, nullptr);
    EXPECT_EQ(inner->AddRef(), 2u);
    EXPECT_EQ(inner->Release(), 1u);

    inner->SetCount(0);
    DebugCapture capture;
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(deleted, 0);
    // Unlike CComImpl, this base writes no debug text for a Release at zero.
    EXPECT_TRUE(capture.Writes().empty());

    inner->SetCount(1);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(deleted, 1);
}

TEST(ComBase, StandaloneQueryInterface)
{
    int deleted = 0;
    Inner* inner = new Inner(&deleted, nullptr);
    void* out = nullptr;
    EXPECT_EQ(inner->QueryInterface(IID_Inner, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(inner));
    EXPECT_EQ(inner->Count(), 2);
    inner->Release();
    out = &deleted;
    EXPECT_EQ(inner->QueryInterface(IID_ITestThing, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    inner->Release();
    EXPECT_EQ(deleted, 1);
}

TEST(ComBase, OuterObjectReceivesAllThreeOperations)
{
    int outerDeleted = 0;
    int innerDeleted = 0;
    Thing* outer = new Thing(&outerDeleted);
    // Building the inner object adds no reference to the outer one: the first AddRef below returns
    // 2, not 3.
    Inner* inner = new Inner(&innerDeleted, outer);

    EXPECT_EQ(inner->AddRef(), 2u);
    EXPECT_EQ(outer->Count(), 2);
    EXPECT_EQ(inner->Count(), 1);

    void* out = nullptr;
    // The outer count has gone from 1 to 2 and becomes 3 here; the two Release calls on inner
    // bring it back to 1.
    EXPECT_EQ(inner->QueryInterface(IID_ITestThing, &out), S_OK);
    EXPECT_EQ(out, static_cast<ITestThing*>(outer));
    EXPECT_EQ(outer->Count(), 3);
    // The inner identifier is unknown to the outer object.
    EXPECT_EQ(inner->QueryInterface(IID_Inner, &out), E_NOINTERFACE);

    EXPECT_EQ(inner->Release(), 2u);
    EXPECT_EQ(inner->Release(), 1u);
    EXPECT_EQ(inner->Count(), 1);
    EXPECT_EQ(innerDeleted, 0);

    // Its own operations still serve the inner object, and their AddRef goes outside.
    EXPECT_EQ(inner->InternalQueryInterface(IID_Inner, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(inner));
    EXPECT_EQ(outer->Count(), 2);
    EXPECT_EQ(inner->Count(), 1);
    outer->Release();

    // Release on inner would lower the outer count, so InternalRelease is what gives back inner's
    // own first reference and deletes it.
    EXPECT_EQ(inner->InternalRelease(), 0u);
    EXPECT_EQ(innerDeleted, 1);
    EXPECT_EQ(outer->Release(), 0u);
    EXPECT_EQ(outerDeleted, 1);
}

TEST(Guid, ComparesAllSixteenBytes)
{
    GUID a = IID_ITestThing;
    EXPECT_EQ(IsEqualGuid(a, IID_ITestThing), 1);
    EXPECT_EQ(IsEqualGuid(a, IID_Other), 0);  // last byte differs
    a.Data1 ^= 1;
    EXPECT_EQ(IsEqualGuid(a, IID_ITestThing), 0);
    EXPECT_EQ(IsEqualGuid(IID_IUnknown, GUID { 0, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } }), 1);
}

// Counts the destructions of every instance, arrays included.
struct Tracked {
    static inline int destroyed = 0;
    ~Tracked() { ++destroyed; }
};

// Ends through its own Release, as the sprites do.
struct SelfReleasing {
    int* released;
    void Release()
    {
        ++*released;
        delete this;
    }
};

// A deleter that counts what it is asked to do.
struct CountingDeleter : deleter_base {
    int* destroyCalls;
    int* deleted;
    CountingDeleter(int* calls, int* gone) : destroyCalls(calls), deleted(gone) {}
    ~CountingDeleter() override { ++*deleted; }
    // Counts the call and leaves the target alone, so even a target on the stack can be used.
    void Destroy(void*) override { ++*destroyCalls; }
    deleter_base* Clone() const override { return new CountingDeleter(destroyCalls, deleted); }
};

// Tracked::destroyed is static and would carry its total from one test into the next, so it is
// zeroed before each.
class CountedPtrTest : public testing::Test {
protected:
    void SetUp() override { Tracked::destroyed = 0; }
};

TEST_F(CountedPtrTest, CopiesShareAndTheLastOneReleases)
{
    int released = 0;
    {
        CountedPtr<SelfReleasing> a(new SelfReleasing { &released });
        EXPECT_EQ(a.UseCount(), 1);
        {
            CountedPtr<SelfReleasing> b(a);
            CountedPtr<SelfReleasing> c;
            c = b;
            EXPECT_EQ(a.UseCount(), 3);
            EXPECT_EQ(c.Get(), a.Get());
            CountedPtr<SelfReleasing>& same = c;
            c = same;
            EXPECT_EQ(a.UseCount(), 3);
        }
        EXPECT_EQ(released, 0);
        EXPECT_EQ(a.UseCount(), 1);
    }
    EXPECT_EQ(released, 1);
}

TEST_F(CountedPtrTest, MovesTransferWithoutReleasing)
{
    int released = 0;
    CountedPtr<SelfReleasing> a(new SelfReleasing { &released });
    SelfReleasing* raw = a.Get();
    // A move hands over the target together with its count: a is left empty with a UseCount of 0,
    // and nothing is released.
    CountedPtr<SelfReleasing> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(a.UseCount(), 0);
    EXPECT_EQ(b.Get(), raw);
    CountedPtr<SelfReleasing> c;
    c = std::move(b);
    EXPECT_EQ(c.Get(), raw);
    EXPECT_EQ(c.UseCount(), 1);
    EXPECT_EQ(released, 0);

    // Assigning over a held target releases it.
    c = CountedPtr<SelfReleasing>(new SelfReleasing { &released });
    EXPECT_EQ(released, 1);
    c.Release();
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(c);
    c.Release();
    EXPECT_EQ(released, 2);
}

TEST_F(CountedPtrTest, ArrayDeleterDestroysEveryElementOnce)
{
    {
        // Memory from new[] needs delete[], hence the array deleter. The form without a deleter
        // calls the target's own Release, which Tracked does not have.
        CountedPtr<Tracked> a(new Tracked[3], new deleter_impl<Tracked, array_deleter<Tracked>>);
        CountedPtr<Tracked> b = a;
        a.Release();
        EXPECT_EQ(Tracked::destroyed, 0);
    }
    EXPECT_EQ(Tracked::destroyed, 3);

    // A clone is a deleter of the same kind.
    deleter_impl<Tracked, array_deleter<Tracked>> original;
    deleter_base* clone = original.Clone();
    // Destroys two more elements, so the total goes from 3 to 5. The clone belongs to the caller,
    // who must delete it.
    clone->Destroy(new Tracked[2]);
    delete clone;
    EXPECT_EQ(Tracked::destroyed, 5);
}

TEST_F(CountedPtrTest, NullTargetFreesDeleterWithoutDestroy)
{
    int destroyCalls = 0;
    int deleterGone = 0;
    {
        // Both holders share one deleter, which must be freed exactly once although there is no
        // target to destroy.
        CountedPtr<Tracked> p(nullptr, new CountingDeleter(&destroyCalls, &deleterGone));
        CountedPtr<Tracked> copy = p;
    }
    EXPECT_EQ(destroyCalls, 0);
    EXPECT_EQ(deleterGone, 1);

    // The release form made for sprites does nothing for null either.
    CountedPtr<SelfReleasing> none(nullptr);
    none.Release();
}

TEST_F(CountedPtrTest, TargetIsDestroyedBeforeTheDeleterGoes)
{
    int destroyCalls = 0;
    int deleterGone = 0;
    Tracked target;
    {
        CountedPtr<Tracked> p(&target, new CountingDeleter(&destroyCalls, &deleterGone));
    }
    EXPECT_EQ(destroyCalls, 1);
    EXPECT_EQ(deleterGone, 1);
}

TEST_F(CountedPtrTest, DeleterHolderReusesItsDeleter)
{
    DeleterHolder<Tracked> holder;
    EXPECT_EQ(holder.Deleter(), nullptr);
    // Null put into an empty holder creates no deleter; the first real array does.
    holder.Reset(nullptr);
    EXPECT_EQ(holder.Deleter(), nullptr);

    Tracked* first = new Tracked[2];
    holder.Reset(first);
    const deleter_base* deleter = holder.Deleter();
    ASSERT_NE(deleter, nullptr);
    holder.Reset(first);  // the same array: nothing happens
    EXPECT_EQ(Tracked::destroyed, 0);

    // Replacing the first array destroys its 2 elements, and the null after it destroys these 3,
    // giving 5. The deleter stays although the holder is then empty.
    holder.Reset(new Tracked[3]);
    EXPECT_EQ(Tracked::destroyed, 2);
    holder.Reset(nullptr);
    EXPECT_EQ(Tracked::destroyed, 5);
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(holder.Deleter(), deleter);

    // These four go when the holder ends, after the last check, so the total is still 5.
    holder.Reset(new Tracked[4]);
    EXPECT_EQ(holder.Deleter(), deleter);
    EXPECT_EQ(Tracked::destroyed, 5);
}

TEST_F(CountedPtrTest, DeleterHolderDestroysOnItsEnd)
{
    {
        DeleterHolder<Tracked> holder(new Tracked[4]);
    }
    EXPECT_EQ(Tracked::destroyed, 4);
}

TEST(InterfaceHolder, TakesOverTheReferenceAndGivesItBack)
{
    int deleted = 0;
    {
        InterfaceHolder<Thing> holder;
        EXPECT_FALSE(holder);
        Thing* thing = new Thing(&deleted);
        holder.Attach(thing);
        // Attach takes over the reference that came with new and adds none, so the end of the
        // holder deletes the object.
        EXPECT_EQ(thing->Count(), 1);
        EXPECT_EQ(holder->Value(), 42);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(InterfaceHolder, ReuseGivesTheOldReferenceBack)
{
    int deleted = 0;
    InterfaceHolder<Thing> holder(new Thing(&deleted));
    holder.Attach(new Thing(&deleted));
    EXPECT_EQ(deleted, 1);

    // Receive releases the held object and gives out the address of the emptied slot, to be filled
    // like an out parameter. Whatever is written there becomes the holder's reference.
    Thing** slot = holder.Receive();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(*slot, nullptr);
    *slot = new Thing(&deleted);
    EXPECT_TRUE(holder);

    InterfaceHolder<Thing> moved(std::move(holder));
    EXPECT_FALSE(holder);
    // Detach gives up the pointer without releasing it, so deleted stays at 2 until the test calls
    // Release itself.
    Thing* detached = moved.Detach();
    EXPECT_FALSE(moved);
    EXPECT_EQ(deleted, 2);
    detached->Release();
    EXPECT_EQ(deleted, 3);
}

// An object whose counted part sits inside it.
struct View {
    struct Part {
        int* released;
        void Release() { ++*released; }
    } part;
};
// Stands in for the default release, since View has no Release of its own.
struct ReleaseViewPart {
    void operator()(View* view) const { view->part.Release(); }
};

TEST(InterfaceHolder, ReleasesThroughAnInnerPart)
{
    int released = 0;
    View view { { &released } };
    {
        InterfaceHolder<View, ReleaseViewPart> holder(&view);
    }
    EXPECT_EQ(released, 1);
}

}
