// Object model: meta classes, identity queries, reference counting, failing allocation, journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/command/QOBCommand.h>
#include <platform/command/QOBJournalFormat_p.h>
#include <platform/object/QOBBaseUnknown.h>
#include <platform/object/QOBCallJournal.h>
#include <platform/object/QOBMetaClass.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A three-level chain under the root class. Outside an anonymous namespace: the identity
// members the pattern declares are not all used here.
class ObjShape : public QOBBaseUnknown {
  // The tests below reach MetaObject, ClassId, ClassName and CreateItself through this macro. The
  // second argument names the direct base, which GetBaseClass later answers.
  QOB_DECLARE_CLASS(ObjShape, QOBBaseUnknown)
};
class ObjPolygon : public ObjShape {
  QOB_DECLARE_CLASS(ObjPolygon, ObjShape)
};
class ObjSquare : public ObjPolygon {
  QOB_DECLARE_CLASS(ObjSquare, ObjPolygon)
 public:
  // A data member of its own makes this class larger than its bases, so the GetInstanceSize check
  // can't pass with the size of a base.
  double side = 1.0;
};
// The text is what GetModuleName answers for the class.
QOB_IMPLEMENT_CLASS(ObjShape, QOBBaseUnknown, "PlatformTests")
QOB_IMPLEMENT_CLASS(ObjPolygon, ObjShape, "PlatformTests")
QOB_IMPLEMENT_CLASS(ObjSquare, ObjPolygon, "PlatformTests")

/// Counts constructions and destructions.
class ObjCounted : public QOBBaseUnknown {
 public:
  // Runs only if operator new gave memory, so an unchanged count after a null result proves that
  // no constructor ran.
  ObjCounted() { ++constructed; }
  ~ObjCounted() override { ++destroyed; }
  // The counts run on across tests and are not reset, so a test takes a snapshot first and
  // compares the difference.
  static int constructed;
  static int destroyed;
};
int ObjCounted::constructed = 0;
int ObjCounted::destroyed = 0;

namespace {

// --- meta classes --------------------------------------------------------------------------

struct KindCase {
  const char* asked;
  int depth;  // what ObjSquare answers
};

// The depth counts the class itself as 1 and adds one for each base above it; 0 means no kind of
// it. Asked for "ObjShape", ObjSquare passes itself (1) and ObjPolygon (2) and answers 3. Callers
// can therefore use the result as a truth value or as a distance.
TEST(MetaClass, IsAKindOfAnswersTheDepthOfTheNamedClass) {
  // "ObjSquar" and "ObjSquareX" differ from a real name by one letter at the end: names must match
  // whole, a common prefix is not enough. A null name is a legal question and answers 0.
  const KindCase cases[] = {
      {"ObjSquare", 1},      {"ObjPolygon", 2}, {"ObjShape", 3},
      {"QOBBaseUnknown", 4}, {"QOBCommand", 0}, {"ObjSquar", 0},
      {"ObjSquareX", 0},     {"", 0},           {nullptr, 0},
  };
  QOBMetaClass* square = ObjSquare::MetaObject();
  ObjSquare object;
  const QOBBaseUnknown& asBase = object;
  for (const KindCase& row : cases) {
    SCOPED_TRACE(row.asked != nullptr ? row.asked : "(null)");
    EXPECT_EQ(square->IsAKindOf(row.asked), row.depth);
    EXPECT_EQ(asBase.IsAKindOf(row.asked), row.depth);  // virtual: the most-derived class
  }
  EXPECT_EQ(ObjShape::MetaObject()->IsAKindOf("ObjSquare"), 0);  // a base is no kind of derived
  EXPECT_EQ(QOBCommand::MetaObject()->IsAKindOf("QOBBaseUnknown"), 2);
}

TEST(MetaClass, DescribesTheRegisteredClass) {
  QOBMetaClass* square = ObjSquare::MetaObject();
  EXPECT_STREQ(square->GetClassName(), "ObjSquare");
  // Comparing pointers is enough here, because a class name has a single meta class.
  EXPECT_EQ(square->GetBaseClass(), ObjPolygon::MetaObject());
  EXPECT_EQ(ObjPolygon::MetaObject()->GetBaseClass(), ObjShape::MetaObject());
  EXPECT_EQ(ObjShape::MetaObject()->GetBaseClass(), QOBBaseUnknown::MetaObject());
  // The root ends the chain with null, which is where a walk up the bases has to stop.
  EXPECT_EQ(QOBBaseUnknown::MetaObject()->GetBaseClass(), nullptr);
  EXPECT_EQ(square->GetTypeOfClass(), TypeOfClassImplementation);
  EXPECT_STREQ(square->GetLateTypeName(), "QOBNull");
  EXPECT_STREQ(square->GetModuleName(), "PlatformTests");
  EXPECT_EQ(square->GetInstanceSize(), static_cast<std::int32_t>(sizeof(ObjSquare)));
  EXPECT_STREQ(ObjSquare::ClassName(), "ObjSquare");
  // Neither class can be created by this route; a caller has to expect null.
  EXPECT_EQ(ObjSquare::CreateItself(), nullptr);
  EXPECT_EQ(QOBBaseUnknown::CreateItself(), nullptr);

  ObjSquare object;
  const QOBBaseUnknown& asBase = object;
  EXPECT_STREQ(asBase.IsA(), "ObjSquare");
  EXPECT_EQ(asBase.GetMetaObject(), square);
}

// The name alone is the key. The second call differs in kind, base, late type, module and size,
// yet gets the first object back with its values unchanged, so whoever registers a name first
// decides what it describes.
TEST(MetaClass, SecondRetrievalReturnsTheFirstRegistration) {
  QOBMetaClass* base = QOBBaseUnknown::MetaObject();
  QOBMetaClass* first =
      fct_RetrieveMetaObject("ObjProbe", TypeOfClassInterface, base, "ObjLate", "ObjModule", 12);
  QOBMetaClass* second =
      fct_RetrieveMetaObject("ObjProbe", TypeOfClassExtension, nullptr, "Other", "OtherModule", 99);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetBaseClass(), base);
  EXPECT_EQ(first->GetTypeOfClass(), TypeOfClassInterface);
  EXPECT_STREQ(first->GetLateTypeName(), "ObjLate");
  EXPECT_STREQ(first->GetModuleName(), "ObjModule");
  EXPECT_EQ(first->GetInstanceSize(), 12);
  // The class macros go through the same registry.
  EXPECT_EQ(fct_RetrieveMetaObject("ObjSquare", TypeOfClassImplementation, nullptr, "", "", 0),
            ObjSquare::MetaObject());
}

TEST(MetaClass, ClassIdIsStablePerNameAndDiffersBetweenNames) {
  const GUID square = ObjSquare::ClassId();
  EXPECT_TRUE(square == ObjSquare::MetaObject()->GetClassId());
  // For a name already registered the other arguments don't matter, so nulls and a size of 0 serve
  // as a plain lookup.
  EXPECT_TRUE(square == fct_RetrieveMetaObject("ObjSquare", TypeOfClassImplementation, nullptr,
                                               nullptr, nullptr, 0)
                            ->GetClassId());
  // "ObjSquarf" differs from "ObjSquare" in its last letter only, so an id that ignored part of
  // the name would show up here.
  const char* names[] = {"ObjShape", "ObjPolygon", "QOBBaseUnknown", "QOBCommand", "ObjSquarf"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // A name not seen before is registered by this very call, so the result can be used without a
    // null check.
    const GUID other =
        fct_RetrieveMetaObject(name, TypeOfClassImplementation, nullptr, nullptr, nullptr, 0)
            ->GetClassId();
    EXPECT_FALSE(other == square);
  }
}

// The getters give back C strings even where null was passed in, so their results can go straight
// to string functions.
TEST(MetaClass, NeverNullEvenWithNullTexts) {
  QOBMetaClass* meta =
      fct_RetrieveMetaObject(nullptr, TypeOfClassImplementation, nullptr, nullptr, nullptr, 0);
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta->GetClassName(), "");
  EXPECT_STREQ(meta->GetLateTypeName(), "");
  EXPECT_STREQ(meta->GetModuleName(), "");
  EXPECT_EQ(meta->IsAKindOf(""), 1);
  EXPECT_EQ(fct_RetrieveMetaObject("", TypeOfClassImplementation, nullptr, nullptr, nullptr, 0),
            meta);
  QOBMetaClass* named = fct_RetrieveMetaObject("ObjNullTexts", TypeOfClassImplementation, nullptr,
                                               nullptr, nullptr, 4);
  ASSERT_NE(named, nullptr);
  EXPECT_STREQ(named->GetLateTypeName(), "");
  EXPECT_STREQ(named->GetModuleName(), "");
}

// --- reference counting --------------------------------------------------------------------

TEST(ReferenceCount, LastReleaseDeletes) {
  const int destroyedBefore = ObjCounted::destroyed;
  auto* object = new ObjCounted;
  // A new object starts with a count of 1, held by its creator, so the first AddRef answers 2.
  // AddRef and Release both return the count after the change.
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->AddRef(), 3u);
  EXPECT_EQ(object->Release(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  // Two Releases have undone the two AddRefs; the creator's reference still keeps the object.
  EXPECT_EQ(ObjCounted::destroyed, destroyedBefore);
  // The object is gone after this call, so only the static count may be read from here on.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(ObjCounted::destroyed, destroyedBefore + 1);
}

// The reference count is private; an explicit instantiation may name a private member, and
// this one hands the test a pointer to it, to start near the largest count.
using CountMember = std::uint32_t QOBBaseUnknown::*;
struct CountTag {
  // Declares Grab at namespace scope but leaves it findable only through an argument of type
  // CountTag.
  friend CountMember Grab(CountTag);
};
template <CountMember member>
struct CountGrabber {
  friend CountMember Grab(CountTag) { return member; }
};
// This instantiation defines Grab with the member pointer built in. Without it Grab would be
// declared but have no body, and linking would fail.
template struct CountGrabber<&QOBBaseUnknown::_refCount>;
// The empty tag serves only to find Grab. The result is a reference, so a test can both read and
// set the count.
std::uint32_t& CountOf(QOBBaseUnknown& object) { return object.*Grab(CountTag{}); }

TEST(ReferenceCount, AddRefAtTheLargestCountIsRefusedInsteadOfWrapping) {
  const int destroyedBefore = ObjCounted::destroyed;
  auto* object = new ObjCounted;
  // Starting at 4,294,967,294 leaves room for exactly one more reference: the next AddRef reaches
  // the largest value and the one after it is refused.
  CountOf(*object) = UINT32_MAX - 1;
  EXPECT_EQ(object->AddRef(), UINT32_MAX);
  // A result of 0 means that no reference was taken, so the caller must not match it with a
  // Release.
  EXPECT_EQ(object->AddRef(), 0u);  // refused
  EXPECT_EQ(CountOf(*object), UINT32_MAX);
  EXPECT_EQ(object->Release(), UINT32_MAX - 1);  // a wrapped count would have deleted here
  EXPECT_EQ(ObjCounted::destroyed, destroyedBefore);
  // Put back to a single reference, so that one Release deletes the object and the test leaks
  // nothing.
  CountOf(*object) = 1;
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(ObjCounted::destroyed, destroyedBefore + 1);
}

// --- failing allocation --------------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::function<void()> arm;
  const char* pattern;  // one letter per allocation from then on: o succeeds, x yields null
};

class AllocationFailure : public ::testing::TestWithParam<FailureCase> {
 protected:
  // The failure settings are static and would reach into later tests. TearDown also runs after a
  // failed assertion, so they are cleared in that case too.
  void TearDown() override { QOBAllocationFailure::Reset(); }
};

TEST_P(AllocationFailure, NewYieldsNullAndConstructsNothing) {
  const FailureCase& row = GetParam();
  const std::uint64_t allocationsBefore = QOBAllocationFailure::AllocationCount();
  const std::uint64_t failuresBefore = QOBAllocationFailure::FailureCount();
  const std::size_t n = std::strlen(row.pattern);
  // Armed only after the counters are read, because the positions in the pattern count from this
  // moment.
  row.arm();

  std::string seen;
  std::vector<ObjCounted*> made;
  for (std::size_t i = 0; i < n; ++i) {
    const int constructedBefore = ObjCounted::constructed;
    // The class's operator new reports failure by returning null instead of throwing; for such an
    // operator the language skips the constructor and the expression yields null.
    ObjCounted* object = new ObjCounted;
    seen += object != nullptr ? 'o' : 'x';
    EXPECT_EQ(ObjCounted::constructed - constructedBefore, object != nullptr ? 1 : 0);
    if (object != nullptr) made.push_back(object);
  }
  EXPECT_EQ(seen, row.pattern);
  // Failed attempts count as allocations too. The vector also takes memory during the loop, yet
  // the difference is exactly n, so only object allocations are counted.
  EXPECT_EQ(QOBAllocationFailure::AllocationCount() - allocationsBefore, n);
  EXPECT_EQ(QOBAllocationFailure::FailureCount() - failuresBefore,
            static_cast<std::uint64_t>(std::count(seen.begin(), seen.end(), 'x')));
  for (ObjCounted* object : made) delete object;
}

// A count of zero or below arms nothing, as the rows for 0 and -3 show. The last argument makes
// the row's name part of the test's name, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Object, AllocationFailure,
    ::testing::Values(
        FailureCase{"off", [] {}, "ooooo"},
        FailureCase{"failNextTwo", [] { QOBAllocationFailure::FailNext(2); }, "xxooo"},
        FailureCase{"failNextZero", [] { QOBAllocationFailure::FailNext(0); }, "ooooo"},
        FailureCase{"failNextNegative", [] { QOBAllocationFailure::FailNext(-3); }, "ooooo"},
        FailureCase{"failAtOne", [] { QOBAllocationFailure::FailAt(1); }, "xoooo"},
        FailureCase{"failAtThree", [] { QOBAllocationFailure::FailAt(3); }, "ooxoo"},
        FailureCase{"failNextOneAndAtThree",
                    [] {
                      // Both settings work at once and share one count. The first allocation fails
                      // through FailNext and still counts, so FailAt(3) strikes the third: x o x o
                      // o. If failed ones didn't count, it would strike the fourth.
                      QOBAllocationFailure::FailNext(1);
                      QOBAllocationFailure::FailAt(3);
                    },
                    "xoxoo"},
        FailureCase{"resetDisarms",
                    [] {
                      QOBAllocationFailure::FailNext(2);
                      QOBAllocationFailure::FailAt(4);
                      // Without this call the pattern would be x x o x o; Reset has to clear both
                      // settings.
                      QOBAllocationFailure::Reset();
                    },
                    "ooooo"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST(AllocationFailureOnPlatformClass, CommandNewYieldsNull) {
  QOBAllocationFailure::FailNext(1);
  QOBCommand* node = new QOBCommand(nullptr, "never");
  // Reset comes before the checks, so that a failing setting left over can't disturb what follows.
  QOBAllocationFailure::Reset();
  EXPECT_EQ(node, nullptr);
  QOBCommand* next = new QOBCommand(nullptr, "next");
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next->GetName().ConvertToChar(), "next");
  delete next;
}

// --- object storage ------------------------------------------------------------------------

/// An object of exactly `Size` bytes whose bytes after the root carry a pattern.
template <std::size_t Size>
class ObjSized : public QOBBaseUnknown {
 public:
  // Fills all the bytes behind the root with one mark; Intact later finds a byte that another
  // object has overwritten.
  explicit ObjSized(unsigned char mark) { std::memset(bytes, mark, sizeof bytes); }
  bool Intact(unsigned char mark) const {
    return std::all_of(std::begin(bytes), std::end(bytes),
                       [&](unsigned char b) { return b == mark; });
  }
  // Takes up what the root leaves of Size. Size must be larger than the root and a multiple of its
  // alignment, or sizeof would not come out at exactly Size.
  unsigned char bytes[Size - sizeof(QOBBaseUnknown)];
};
static_assert(sizeof(ObjSized<1000>) == 1000 && sizeof(ObjSized<200>) == 200);

// Addresses are compared as integers, since subtracting pointers to separate objects is undefined.
std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Objects of one size made one after the other start on cache lines and follow each other:
// 1,000 bytes take 16 lines. No other test makes objects of this size.
TEST(ObjectStorage, ObjectsOfOneSizeStartOnALineAndFollowEachOther) {
  std::vector<ObjSized<1000>*> made;
  for (int i = 0; i < 12; ++i) made.push_back(new ObjSized<1000>(static_cast<unsigned char>(i)));
  int following = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(Address(made[i]) % 64, 0u) << i;
    // 1,000 bytes rounded up to whole lines of 64 are 1,024, the distance between neighbours.
    // Twelve objects make eleven steps; one may lead to a new block, which leaves ten.
    if (i > 0 && Address(made[i]) == Address(made[i - 1]) + 1024) ++following;
  }
  // A block of 16 KiB holds 15 of them: at most one step to a new block.
  EXPECT_GE(following, 10);
  for (auto* object : made) delete object;
}

// Freed room is taken again without overlapping a live object; when everything is deleted
// the pools hold nothing more than before, also for objects deleted through a base pointer
// whose class is of another size.
TEST(ObjectStorage, FreedRoomIsReusedWithoutOverlapAndGivenBack) {
  // Other objects may be alive already, so the end is compared with this count and not with zero.
  const std::size_t before = QOBBaseUnknown::GetPooledObjectCount();
  std::vector<ObjSized<200>*> live;
  std::vector<unsigned char> marks;
  for (int i = 0; i < 150; ++i) {  // three blocks of 63
    live.push_back(new ObjSized<200>(static_cast<unsigned char>(i)));
    marks.push_back(static_cast<unsigned char>(i));
  }
  // Freeing every second object leaves 75 gaps spread over the blocks, each next to a live object
  // that a wrong reuse would damage.
  for (std::size_t i = 0; i < live.size(); i += 2) {
    delete live[i];
    live[i] = nullptr;
  }
  for (std::size_t i = 0; i < live.size(); i += 2) {
    // The cast wraps around: for i = 148 the sum is 274, stored as 18. The same value goes into
    // marks, so the comparison still holds.
    live[i] = new ObjSized<200>(static_cast<unsigned char>(200 + i / 2));
    marks[i] = static_cast<unsigned char>(200 + i / 2);
  }
  // Checked only after all new objects are written, so an overlap shows whichever of the two was
  // made first.
  for (std::size_t i = 0; i < live.size(); ++i) {
    ASSERT_NE(live[i], nullptr);
    EXPECT_TRUE(live[i]->Intact(marks[i])) << "object " << i << " was overwritten";
  }
  std::vector<std::uintptr_t> addresses;
  for (auto* object : live) addresses.push_back(Address(object));
  // Once sorted, only neighbours need comparing: if these are at least 200 bytes apart, no two
  // objects overlap.
  std::sort(addresses.begin(), addresses.end());
  for (std::size_t i = 1; i < addresses.size(); ++i)
    EXPECT_GE(addresses[i] - addresses[i - 1], 200u);

  // Deleted through the root: a pooled object as a small one's base, a large (malloc) one too.
  QOBBaseUnknown* pooled = new ObjSized<600>(1);
  QOBBaseUnknown* large = new ObjSized<1100>(2);
  delete pooled;
  delete large;
  for (auto* object : live) delete object;
  EXPECT_EQ(QOBBaseUnknown::GetPooledObjectCount(), before);
}

TEST(ObjectStorage, AllocationFailureYieldsNullForPooledSizesToo) {
  QOBAllocationFailure::FailNext(1);
  auto* never = new ObjSized<320>(0);
  QOBAllocationFailure::Reset();
  EXPECT_EQ(never, nullptr);
  auto* next = new ObjSized<320>(7);
  ASSERT_NE(next, nullptr);
  // The mark shows that the constructor ran on the memory received after the failure.
  EXPECT_TRUE(next->Intact(7));
  delete next;
}

// --- call journal --------------------------------------------------------------------------

class Journal : public ::testing::Test {
 protected:
  // Recording is static state; stopping it here keeps later tests from adding entries.
  void TearDown() override { QOBCallJournal::Stop(); }
};

TEST_F(Journal, RecordsOnlyWhileRecordingAndStartClears) {
  QOBCallJournal::Start();
  // The entry is the name, a space and the detail. Without a detail the space is left out too, as
  // "Op.B" shows.
  QOBCallJournal::Record("Op.A", "1");
  QOBCallJournal::Record("Op.B");
  QOBCallJournal::Stop();
  QOBCallJournal::Record("Op.C", "ignored");
  EXPECT_FALSE(QOBCallJournal::IsRecording());
  EXPECT_THAT(QOBCallJournal::Entries(), ElementsAre("Op.A 1", "Op.B"));  // kept after Stop

  QOBCallJournal::Start();
  EXPECT_TRUE(QOBCallJournal::IsRecording());
  EXPECT_THAT(QOBCallJournal::Entries(), IsEmpty());
}

TEST_F(Journal, EntriesStartingWithFiltersInOrder) {
  QOBCallJournal::Start();
  QOBCallJournal::Record("Alpha::One");
  QOBCallJournal::Record("Beta::One");
  QOBCallJournal::Record("Alpha::Two", "x");
  // The filter compares the start of the entry and returns it whole, with its detail.
  EXPECT_THAT(QOBCallJournal::EntriesStartingWith("Alpha::"),
              ElementsAre("Alpha::One", "Alpha::Two x"));
  EXPECT_THAT(QOBCallJournal::EntriesStartingWith("Gamma"), IsEmpty());
}

TEST_F(Journal, DetailIsNotEvaluatedWhileStopped) {
  int evaluated = 0;
  // Counts its own calls, which shows whether a macro evaluated its argument. A plain function
  // call would build the detail even while stopped.
  auto detail = [&evaluated] {
    ++evaluated;
    return std::string("d");
  };
  QOBCallJournal::Stop();
  QOB_JOURNAL("Op", detail());
  QOB_JOURNAL_CALL("Op", detail());
  EXPECT_EQ(evaluated, 0);
  QOBCallJournal::Start();
  QOB_JOURNAL("Op", detail());
  QOB_JOURNAL_CALL("Op", detail());
  // One call for each macro: neither evaluates its argument twice.
  EXPECT_EQ(evaluated, 2);
  EXPECT_THAT(QOBCallJournal::Entries(), ElementsAre("Op d", "Op d"));
}

TEST_F(Journal, FormatsNodesNumbersAndNullTexts) {
  QOBCommand node(nullptr, "Node");
  // The null pointers have a type, because formatting goes by it: a node is written as its name,
  // and a null node or text as "(null)".
  const QOBCommand* none = nullptr;
  const char* noText = nullptr;
  QOBCallJournal::Start();
  // 2.5 and 0.125 are exact in binary, so rounding can't change the expected text.
  QOB_JOURNAL_CALL("Op", &node, none, 3, -7L, 2.5f, 0.125, 200u, "text", noText, QOBString("name"));
  EXPECT_THAT(QOBCallJournal::Entries(),
              ElementsAre("Op Node (null) 3 -7 2.5 0.125 200 text (null) name"));
}

}  // namespace
