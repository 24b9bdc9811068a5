/*
 * Composes the transforms of the draw tree and maps points through them to 16-bit integers.
 * Translate and the rotations act on a point before the matrix already there does, so composing
 * goes from the root downwards and the steps of a child apply first. Pushing the shared current
 * matrix and popping it later undoes what was composed in between.
 */
#include "dxdraw/view/matrix4.h"

#include "lib/check.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

std::vector<Matrix4>& Stack()
{
    static std::vector<Matrix4> stack = [] {
        std::vector<Matrix4> s;
        s.reserve(128);
        return s;
    }();
    return stack;
}

template <class Int>
Int TruncateTo(float value)
{
    if (std::isnan(value))
        return 0;
    // The range is tested on the double, which holds both int32_t limits exactly; casting a value
    // outside the range would be undefined. For int16_t, 40000.7 becomes 40000 and then 32767.
    double t = std::trunc(static_cast<double>(value));
    if (t < static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (t > static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(t);
}

}  // namespace

int16_t TruncateToInt16(float value)
{
    return TruncateTo<int16_t>(value);
}

int32_t TruncateToInt32(float value)
{
    return TruncateTo<int32_t>(value);
}

Matrix4 Matrix4::Identity()
{
    return Matrix4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

void Matrix4::Translate(float x, float y, float z)
{
    // The offset passes through the axes already in the matrix: after a scale by 2, a move by 3 in
    // x adds 6 to m[12].
    for (int j = 0; j < 4; ++j)
        m[12 + j] += x * m[j] + y * m[4 + j] + z * m[8 + j];
}

// The mask wraps negative angles: -16384 becomes 49152, three quarters of a turn.
double AngleToRadians(int32_t angle)
{
    // Single-precision pi, as the angles always used.
    return static_cast<double>(static_cast<uint32_t>(angle) & 0xFFFF) * 2.0 * 3.1415927410125732 *
           1.52587890625e-5;
}

// Turns the columns first and second of m by the angle: first := c first + s second,
// second := c second - s first; sign -1 turns the other way.
static void RotateColumns(float* m, int first, int second, int32_t angle, float sign)
{
    double r = AngleToRadians(angle);
    float c = static_cast<float>(std::cos(r));
    float s = sign * static_cast<float>(std::sin(r));
    for (int j = 0; j < 4; ++j) {
        float a = m[first + j];
        float b = m[second + j];
        m[first + j] = c * a + s * b;
        m[second + j] = c * b - s * a;
    }
}

void Matrix4::RotateX(int32_t angle)
{
    RotateColumns(m, 4, 8, angle, 1);
}

void Matrix4::RotateY(int32_t angle)
{
    RotateColumns(m, 0, 8, angle, -1);
}

void Matrix4::RotateZ(int32_t angle)
{
    RotateColumns(m, 0, 4, angle, 1);
}

void Matrix4::Rotate(int32_t x, int32_t y, int32_t z)
{
    RotateY(y);
    RotateX(x);
    RotateZ(z);
}

void Matrix4::Scale(float sx, float sy, float sz)
{
    // Scales the x, y and z results and leaves the offset in m[12] to m[14] alone. After a quarter
    // turn about z the point (1,0,0) lands on about (0,1,0), so sy stretches it and sx does not.
    m[0] *= sx;
    m[4] *= sx;
    m[8] *= sx;
    m[1] *= sy;
    m[5] *= sy;
    m[9] *= sy;
    m[2] *= sz;
    m[6] *= sz;
    m[10] *= sz;
}

void Matrix4::TransformPoint(const float* p, int16_t* out) const
{
    out[0] = TruncateToInt16(m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12]);
    out[1] = TruncateToInt16(m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13]);
}

TransformState TransformState::Identity()
{
    return TransformState{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}};
}

Matrix4& CurrentMatrix()
{
    static Matrix4 current = Matrix4::Identity();
    return current;
}

void MatrixStackAlloc(int depth)
{
    // Saved entries are dropped too, so no MatrixStackScope may be open here: its pop would find
    // the stack empty.
    Stack().clear();
    Stack().reserve(depth > 0 ? static_cast<size_t>(depth) : 0);
}

void MatrixStackFree()
{
    Stack().clear();
}

void MatrixStackPush(const Matrix4& matrix)
{
    Stack().push_back(matrix);
}

void MatrixStackPop(Matrix4& matrix)
{
    if (!MORUN_CHECK(!Stack().empty(), "dxdraw/matrix", __LINE__))
        return;
    matrix = Stack().back();
    Stack().pop_back();
}

int MatrixStackDepth()
{
    return static_cast<int>(Stack().size());
}
