// Matrices, the composition of positioned views and groups checked against a model written
// here, the balance of the matrix stack over passes, and the menu cursor.
#include "dxdraw/view/draw_group.h"
#include "dxdraw/view/menu_cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Pi as the nearest float, widened to double, so the model's angles start from a single-precision
// constant even though its arithmetic is in double.
const double kPi = 3.1415927410125732;

// Angles count 65536 units to a full turn. The mask keeps the low 16 bits, so negative and
// oversized angles wrap: -49152 & 0xFFFF is 16384, a quarter turn, or pi / 2.
double Rad(int32_t angle)
{
    return (angle & 0xFFFF) * 2.0 * kPi / 65536.0;
}

// A model of the matrix operations in double: a linear part L and a translation t. Translate and
// the rotations multiply on the right; Scale multiplies the rows of L (it scales in the
// parent's axes) and leaves t alone.
struct V3 {
    double x, y, z;
};

struct Affine {
    double L[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};

    // The offset goes through L before it is added, so it is measured in the local axes: with L
    // scaled by 2, moving by 5 adds 10 to t.
    void Translate(double x, double y, double z)
    {
        for (int i = 0; i < 3; ++i)
            t[i] += L[i][0] * x + L[i][1] * y + L[i][2] * z;
    }
    void MulRight(const double R[3][3])
    {
        // The product is built in a copy because each entry of L is read for three results;
        // writing in place would feed new values into later sums.
        double n[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                n[i][j] = L[i][0] * R[0][j] + L[i][1] * R[1][j] + L[i][2] * R[2][j];
        std::memcpy(L, n, sizeof n);
    }
    void RotZ(int32_t a)
    {
        double c = std::cos(Rad(a)), s = std::sin(Rad(a));
        const double R[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
        MulRight(R);
    }
    void RotX(int32_t a)
    {
        double c = std::cos(Rad(a)), s = std::sin(Rad(a));
        const double R[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
        MulRight(R);
    }
    void RotY(int32_t a)
    {
        double c = std::cos(Rad(a)), s = std::sin(Rad(a));
        const double R[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
        MulRight(R);
    }
    // Applied to a point: Z first, then X, then Y.
    void Rot(const int32_t* r)
    {
        // Each call multiplies on the right, so the last one is the first to reach a point. The
        // array holds the angles as X, Y, Z, hence the indices 1, 0, 2.
        RotY(r[1]);
        RotX(r[0]);
        RotZ(r[2]);
    }
    // Row i is scaled by s[i], which is a product on the left. After a quarter turn about Z,
    // Scale(2, 1, 1) sends (0, 1) to (-2, 0): the stretch follows the parent's x axis and not the
    // turned one.
    void Scale(double sx, double sy, double sz)
    {
        const double s[3] = {sx, sy, sz};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                L[i][j] *= s[i];
    }
    V3 Apply(V3 p) const
    {
        return {L[0][0] * p.x + L[0][1] * p.y + L[0][2] * p.z + t[0],
                L[1][0] * p.x + L[1][1] * p.y + L[1][2] * p.z + t[1],
                L[2][0] * p.x + L[2][1] * p.y + L[2][2] * p.z + t[2]};
    }
    // A view's own transform, in the order outer rotation, position, rotation, scale, pivot.
    void Mult(const DrawView& v)
    {
        // The position is applied under every flag value; 8, 4, 2 and 1 switch the other four
        // steps. The pivot comes last, so it passes through the scale and rotations: with position
        // 100, scale 2 and pivot 10, x = 0 lands at 100 - 20 = 80.
        if (v.transformFlags & 8)
            Rot(v.outerRotation);
        Translate(v.position[0], v.position[1], v.position[2]);
        if (v.transformFlags & 4)
            Rot(v.rotation);
        if (v.transformFlags & 2)
            Scale(v.scale[0], v.scale[1], v.scale[2]);
        if (v.transformFlags & 1)
            Translate(-v.pivot[0], -v.pivot[1], -v.pivot[2]);
    }
};

// Matrix4 stores its columns one after another, so row i, column j is m[j * 4 + i] and the
// translation sits at 12 to 14. The translation gets the wider tolerance because its values run to
// 100 and more, where a float has fewer digits left after the point.
void ExpectNear(const Matrix4& m, const Affine& a)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m.m[j * 4 + i], a.L[i][j], 1e-5) << i << "," << j;
        EXPECT_NEAR(m.m[12 + i], a.t[i], 1e-3) << i;
    }
}

// A leaf that records where its position lands during a draw pass.
class Probe : public DrawView {
public:
    // The probe's position is mapped as a plain point through the matrix in force at that moment,
    // so the result shows what its ancestors contributed. The probe's own scale, rotation and
    // pivot have no part in it.
    void Draw(DrawTarget*) override
    {
        BuildWorldTransform();
        int16_t out[2];
        matrix->TransformPoint(position, out);
        seen.push_back({out[0], out[1]});
        depthSeen = MatrixStackDepth();
    }
    std::vector<POINT> seen;
    // Stays -1 until the first draw; a real depth is zero or more.
    int depthSeen = -1;
};

// The comparison is by bytes, without tolerance; even -0.0 in place of 0 fails. A pass therefore
// has to put back the saved matrix, since undoing its steps by arithmetic would leave rounding
// errors.
bool IsIdentity(const Matrix4& m)
{
    Matrix4 id = Matrix4::Identity();
    return std::memcmp(&m, &id, sizeof m) == 0;
}

TEST(Matrix, AnglesUseTheLow16Bits)
{
    // 65536 + 16384 and -49152 both have 16384 as their low 16 bits, so all three matrices must
    // agree to the last bit.
    Matrix4 a = Matrix4::Identity(), b = Matrix4::Identity(), c = Matrix4::Identity();
    a.RotateZ(16384);
    b.RotateZ(65536 + 16384);
    c.RotateZ(-49152);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(std::memcmp(&a, &c, sizeof a), 0);
    // The quarter turn takes (1, 0) to (0, 1). TransformPoint truncates, so a y even slightly
    // below 1 would come out as 0.
    const float p[3] = {1, 0, 0};
    int16_t out[2];
    a.TransformPoint(p, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
}

TEST(Matrix, OperationsMatchTheModel)
{
    // The model is compared along the way, so a failure points to the last few operations. Scaling
    // after a rotation shows whether rows or columns are scaled, and the closing Translate shows
    // whether an offset passes through the linear part.
    Matrix4 m = Matrix4::Identity();
    Affine model;
    m.Translate(30.25f, -12.5f, 4);
    model.Translate(30.25, -12.5, 4);
    ExpectNear(m, model);
    m.Rotate(3000, 7000, 11000);
    const int32_t r[3] = {3000, 7000, 11000};
    model.Rot(r);
    ExpectNear(m, model);
    m.Scale(1.5f, 0.75f, 2);
    model.Scale(1.5, 0.75, 2);
    ExpectNear(m, model);
    m.RotateZ(-5000);
    model.RotZ(-5000);
    m.Translate(-7.5f, 3, 1);
    model.Translate(-7.5, 3, 1);
    ExpectNear(m, model);
    EXPECT_EQ(m.m[3], 0);  // the fourth row stays that of identity
    EXPECT_EQ(m.m[7], 0);
    EXPECT_EQ(m.m[11], 0);
    EXPECT_EQ(m.m[15], 1);
}

TEST(Matrix, RotateIsYThenXThenZ)
{
    // The arguments are given in the order X, Y, Z but applied as Y, X, Z. Equality by bytes means
    // Rotate must round exactly as the three separate calls do.
    Matrix4 a = Matrix4::Identity(), b = Matrix4::Identity();
    a.Rotate(1000, 2000, 3000);
    b.RotateY(2000);
    b.RotateX(1000);
    b.RotateZ(3000);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(Matrix, TransformPointTruncatesAndClamps)
{
    struct Case {
        float x, y;
        int16_t ex, ey;
    };
    // Truncation is toward zero, so -2.9 gives -2 where rounding down would give -3. 32767.9 still
    // fits once truncated, while 40000 is clamped. In the last case y is 7.5 but 0 is expected:
    // NaN times the matrix's zero is still NaN, so x spoils the sum for y too, and NaN converts to
    // 0.
    const Case cases[] = {
        {2.9f, -2.9f, 2, -2},       {0.5f, -0.5f, 0, 0},         {32767.9f, -32768.9f, 32767, -32768},
        {40000, -40000, 32767, -32768}, {1e30f, -1e30f, 32767, -32768}, {NAN, 7.5f, 0, 0},
    };
    Matrix4 m = Matrix4::Identity();
    for (const Case& k : cases) {
        const float p[3] = {k.x, k.y, 0};
        int16_t out[2];
        m.TransformPoint(p, out);
        EXPECT_EQ(out[0], k.ex) << k.x;
        EXPECT_EQ(out[1], k.ey) << k.y;
    }
}

TEST(Matrix, StackRestoresAndIgnoresAnExtraPop)
{
    MatrixStackAlloc(128);
    Matrix4 m = Matrix4::Identity();
    // The stack keeps a copy: the Translate that follows does not reach the saved matrix, which
    // the second pop brings back as identity.
    MatrixStackPush(m);
    m.Translate(5, 6, 7);
    Matrix4 moved = m;
    MatrixStackPush(m);
    m.Scale(3, 3, 3);
    MatrixStackPop(m);
    EXPECT_EQ(std::memcmp(&m, &moved, sizeof m), 0);
    MatrixStackPop(m);
    EXPECT_TRUE(IsIdentity(m));
    // The matrix is moved off identity first, so that an extra pop which reset it would be
    // noticed.
    m.Translate(1, 1, 1);
    Matrix4 before = m;
    MatrixStackPop(m);  // empty: reported, matrix kept
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    EXPECT_EQ(MatrixStackDepth(), 0);
}

TEST(Transform, MultMatrixFollowsTheFlags)
{
    // No flag, each flag alone, the default pair 3, both rotations together (12), and all four.
    // The view's fields are filled in every round, so a step whose flag is off must be skipped
    // even though its values are not neutral.
    for (uint32_t flags : {0u, 1u, 2u, 4u, 8u, 3u, 12u, 15u}) {
        SCOPED_TRACE(flags);
        DrawView v;
        v.SetPos(100.25f, 50.5f);
        v.pivot[0] = 10.125f;
        v.pivot[1] = 20.375f;
        v.scale[0] = 2;
        v.scale[1] = 3;
        // Integer division gives 5461, close to 30 degrees.
        v.rotation[2] = 16384 / 3;
        v.rotation[0] = 900;
        v.outerRotation[2] = 4000;
        v.outerRotation[1] = 600;
        v.transformFlags = flags;
        Matrix4 m = Matrix4::Identity();
        // Starting from a moved and turned matrix shows that MultMatrix multiplies onto what it is
        // given; overwriting it would pass with identity.
        m.Translate(3, 4, 0);  // a parent's matrix
        m.RotateZ(2000);
        v.MultMatrix(&m);
        Affine model;
        model.Translate(3, 4, 0);
        model.RotZ(2000);
        model.Mult(v);
        ExpectNear(m, model);
    }
    DrawView v;
    v.MultMatrix(nullptr);  // ignored
    v.AddTransform(nullptr);
}

TEST(Transform, NewViewDefaults)
{
    DrawView v;
    // Scale and pivot are on and both rotations off, so a rotation set on a new view has no effect
    // until transformFlags includes 4 or 8.
    EXPECT_EQ(v.transformFlags, 3u);
    EXPECT_EQ(v.matrix, &CurrentMatrix());
    EXPECT_EQ(v.scale[0], 1);
    EXPECT_EQ(v.scale[2], 1);
    EXPECT_EQ(v.position[0], 0);
    EXPECT_EQ(v.updateCallback, nullptr);
    v.position[2] = 9;
    v.SetPos(1.5f, 2.5f);
    EXPECT_EQ(v.position[2], 9);  // z left alone
    v.SetPosPoint(POINT{3, 4});
    EXPECT_EQ(v.position[0], 3);
    EXPECT_EQ(v.position[1], 4);
}

TEST(Transform, GroupPositionsItsChildren)
{
    auto* root = new DrawGroup;
    auto* group = new DrawGroup;
    auto* probe = new Probe;
    root->AddChild(group);
    group->AddChild(probe);
    group->SetPosInt(100, 50);
    probe->SetPosInt(10, 20);
    root->Draw(nullptr);
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0].x, 110);
    EXPECT_EQ(probe->seen[0].y, 70);
    // One entry for each group above the probe, here root and group; the leaf adds none.
    EXPECT_EQ(probe->depthSeen, 2);
    EXPECT_TRUE(IsIdentity(CurrentMatrix()));
    EXPECT_EQ(MatrixStackDepth(), 0);

    // The pass is over and the shared matrix is identity again, so the conversion has to work out
    // the view's place from its parents: 100 + 10 + 1 = 111 and 50 + 20 + 1 = 71.
    POINT p{1, 1};
    probe->ClientToScreen(&p, 1);
    EXPECT_EQ(p.x, 111);
    EXPECT_EQ(p.y, 71);
    probe->ScreenToClient(&p, 1);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.y, 1);
    RECT r{0, 0, 5, 5};
    probe->ClientToScreenRect(&r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.bottom, 75);
    probe->ScreenToClientRect(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 5);
    root->Release();
}

TEST(Transform, NestedGroupsComposeRootFirst)
{
    auto* root = new DrawGroup;
    auto* outer = new DrawGroup;
    auto* inner = new DrawGroup;
    auto* probe = new Probe;
    root->AddChild(outer);
    outer->AddChild(inner);
    inner->AddChild(probe);
    root->SetPos(3.25f, 4.75f);
    outer->SetPos(200.3f, 100.6f);
    outer->scale[0] = 2;
    outer->scale[1] = 0.5f;
    outer->pivot[0] = 5.1f;
    outer->rotation[2] = 16384 / 4;
    // 7 turns on rotation, scale and pivot; the inner group's 8 | 1 uses outer rotation and pivot
    // alone. Between them the groups exercise every step of the transform.
    outer->transformFlags = 7;
    inner->SetPos(40.2f, -30.3f);
    inner->outerRotation[2] = 16384;
    inner->transformFlags = 8 | 1;
    inner->pivot[1] = 2.2f;
    probe->SetPos(12.4f, 6.3f);
    // The pass and the conversion both give the model's point.
    Affine model;
    model.Mult(*root);
    model.Mult(*outer);
    model.Mult(*inner);
    // The probe's position is passed as a point, so its own transform is not multiplied in. With
    // its pivot at zero, the client point (0, 0) below maps to the same place.
    V3 q = model.Apply(V3{12.4, 6.3, 0});
    root->Draw(nullptr);
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0].x, std::trunc(q.x));
    EXPECT_EQ(probe->seen[0].y, std::trunc(q.y));
    POINT p{0, 0};
    probe->ClientToScreen(&p, 1);
    EXPECT_EQ(p.x, std::trunc(q.x));
    EXPECT_EQ(p.y, std::trunc(q.y));
    EXPECT_TRUE(IsIdentity(CurrentMatrix()));
    EXPECT_EQ(MatrixStackDepth(), 0);
    // The summed state the probe received.
    EXPECT_FLOAT_EQ(probe->state.position[0], 3.25f + 200.3f + 40.2f);
    // Position adds up the three groups without the probe's own 12.4, and takes no account of
    // scale or rotation, so it is not the world position. Scale multiplies instead: 1 * 2 * 1 = 2,
    // where a sum would give 4.
    EXPECT_FLOAT_EQ(probe->state.scale[0], 2);
    EXPECT_FLOAT_EQ(probe->state.scale[1], 0.5f);
    EXPECT_FLOAT_EQ(probe->state.rotation[2], 4096);
    EXPECT_FLOAT_EQ(probe->state.outerRotation[2], 16384);
    EXPECT_FLOAT_EQ(probe->state.pivot[1], 2.2f);
    root->Release();
}

TEST(Transform, GroupRectUsesTheWorldScale)
{
    auto* root = new DrawGroup;
    auto* parent = new DrawGroup;
    auto* g = new DrawGroup;
    root->AddChild(parent);
    parent->AddChild(g);
    g->SetPosInt(10, 10);
    g->scale[0] = g->scale[1] = 2;
    g->width = 100;
    g->height = 50;
    RECT r;
    g->GetRect(&r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 210);
    EXPECT_EQ(r.bottom, 110);
    // The parent's half scale acts on the group's position and size alike: left is 10 * 0.5 = 5,
    // the width 100 * 2 * 0.5 = 100, so right is 105. The group's own scale had left its position
    // at 10.
    parent->scale[0] = parent->scale[1] = 0.5f;
    g->GetRect(&r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 105);
    EXPECT_EQ(r.bottom, 55);
    root->Release();
}

TEST(Transform, HiddenGroupDrawsNothingAndLeavesTheMatrix)
{
    auto* root = new DrawGroup;
    auto* g = new DrawGroup;
    auto* probe = new Probe;
    root->AddChild(g);
    g->AddChild(probe);
    g->SetPosInt(7, 7);
    g->Hide();
    root->Draw(nullptr);
    EXPECT_TRUE(probe->seen.empty());
    EXPECT_TRUE(IsIdentity(CurrentMatrix()));
    EXPECT_EQ(MatrixStackDepth(), 0);
    root->Release();
}

TEST(Transform, DeepTreesStayBalanced)
{
    // Deeper than the stack's first room.
    auto* root = new DrawGroup;
    DrawGroup* g = root;
    // Each level moves by (1, 2), so 200 levels put the probe at (200, 400). The depth is 201
    // because the root counts as well.
    for (int i = 0; i < 200; ++i) {
        auto* next = new DrawGroup;
        next->SetPosInt(1, 2);
        g->AddChild(next);
        g = next;
    }
    auto* probe = new Probe;
    g->AddChild(probe);
    root->Draw(nullptr);
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_EQ(probe->seen[0].x, 200);
    EXPECT_EQ(probe->seen[0].y, 400);
    EXPECT_EQ(probe->depthSeen, 201);
    EXPECT_EQ(MatrixStackDepth(), 0);
    EXPECT_TRUE(IsIdentity(CurrentMatrix()));
    root->Release();
}

TEST(Transform, UpdateCallbackAndMessage)
{
    // Static, so the lambdas can use it without a capture; it is therefore reset before use.
    static int calls;
    calls = 0;
    auto* root = new DrawGroup;
    auto* child = new DrawView;
    root->AddChild(child);
    // The root adds 10 and the child 1, so the total tells which callbacks ran: 11 is one run of
    // each.
    root->updateCallback = [](DrawView*) { calls += 10; };
    child->updateCallback = [](DrawView*) { calls += 1; };
    root->Update();
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(child->OnMessage(ViewMsg_Update, 0, 0), 0);
    EXPECT_EQ(root->OnMessage(ViewMsg_Update, 0, 0), 0);
    // The two messages together add another 11, one more run of each callback.
    EXPECT_EQ(calls, 22);
    root->Release();
}

TEST(MenuCursorTest, FollowsTheMouseAndKeepsTheKeysChoiceWhileItRests)
{
    const RECT items[] = {{0, 0, 40, 20}, {0, 20, 40, 40}, {40, 50, 80, 70}};
    // One cursor goes through all the steps, so each row depends on those before it. The result -1
    // means no item, which is why "leave it" needs another number.
    struct Step {
        int x, y;
        int setCurrent;  // -9: leave it
        int result, changed, lastX, lastY;
    };
    const Step steps[] = {
        {50, 60, -9, 2, 1, -1, -1},   // entering item 2 does not store the position
        {50, 60, -9, 2, 0, -1, -1},   // not stored, so it counts as moved
        {50, 60, 0, 2, 1, -1, -1},    // the keys chose 0; the mouse takes it back
        {79, 69, -9, 2, 0, -1, -1},   // the last pixel inside
        {80, 69, -9, -1, 1, 80, 69},  // leaving all items
        {90, 90, -9, -1, 0, 90, 90},
        {90, 90, 1, 1, 0, 90, 90},    // outside, the keys' choice stands
        {10, 10, -9, 0, 1, 90, 90},
    };
    MenuCursor cursor;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        // Writing current directly stands in for a choice made with the keys.
        if (s.setCurrent != -9)
            cursor.current = s.setCurrent;
        EXPECT_EQ(cursor.Update(items, 3, s.x, s.y, nullptr), s.result);
        EXPECT_EQ(cursor.changed, s.changed);
        EXPECT_EQ(cursor.lastX, s.lastX);
        EXPECT_EQ(cursor.lastY, s.lastY);
    }
}

TEST(MenuCursorTest, RestingOnAnItemKeepsTheKeysChoice)
{
    const RECT items[] = {{0, 0, 40, 20}, {0, 20, 40, 40}};
    MenuCursor cursor;
    cursor.lastX = 5;  // as if stored by a rest at (5, 5) after the item was entered
    cursor.lastY = 5;
    // With no item current yet, the mouse's item is taken even though the position equals the
    // stored one.
    EXPECT_EQ(cursor.Update(items, 2, 5, 5, nullptr), 0);
    cursor.current = 1;
    EXPECT_EQ(cursor.Update(items, 2, 5, 5, nullptr), 1);
    EXPECT_EQ(cursor.changed, 0);
    // One pixel of movement is enough for the mouse to take the choice back from the keys;
    // previous then holds the item the keys had chosen.
    EXPECT_EQ(cursor.Update(items, 2, 6, 5, nullptr), 0);
    EXPECT_EQ(cursor.previous, 1);
    EXPECT_EQ(cursor.changed, 1);
    cursor.Reset();
    EXPECT_EQ(cursor.hit, -2);
    EXPECT_EQ(cursor.lastHit, -2);
    EXPECT_EQ(cursor.previous, -1);
    EXPECT_EQ(cursor.current, -1);
    EXPECT_EQ(cursor.lastX, -1);
}

TEST(MenuCursorTest, ConvertsThroughTheView)
{
    auto* root = new DrawGroup;
    auto* menu = new DrawGroup;
    root->AddChild(menu);
    menu->SetPosInt(300, 200);
    const RECT items[] = {{0, 0, 40, 20}, {0, 20, 40, 40}};
    MenuCursor cursor;
    // The view's origin is taken off first: (310, 225) becomes (10, 25), inside item 1. Without a
    // view the point is used as it is, and (10, 25) passed with the view becomes (-290, -175),
    // outside every item.
    EXPECT_EQ(cursor.Update(items, 2, 310, 225, menu), 1);
    EXPECT_EQ(cursor.Update(items, 2, 10, 25, nullptr), 1);
    EXPECT_EQ(cursor.Update(items, 2, 10, 25, menu), -1);
    root->Release();
}

}  // namespace
