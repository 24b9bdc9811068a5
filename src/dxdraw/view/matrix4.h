// Matrix4, the transform state a pass accumulates, the one current matrix shared by the whole
// draw tree and the stack on which groups save it while they visit their children.
#pragma once

#include <cstdint>

// Column-major: a point (x, y, z) maps to (m[0]x + m[4]y + m[8]z + m[12], m[1]x + ...).
struct Matrix4 {
    float m[16];

    static Matrix4 Identity();

    void Translate(float x, float y, float z);
    void TranslateV(const float* v) { Translate(v[0], v[1], v[2]); }
    // Angles are in 1/65536 of a turn; only the low 16 bits count.
    void RotateX(int32_t angle);
    void RotateY(int32_t angle);
    void RotateZ(int32_t angle);
    // Y, then X, then Z.
    void Rotate(int32_t x, int32_t y, int32_t z);
    void Scale(float sx, float sy, float sz);
    void ScaleV(const float* v) { Scale(v[0], v[1], v[2]); }
    // Maps p and stores x and y truncated toward zero; values beyond 16 bits are clamped, NaN
    // gives 0.
    void TransformPoint(const float* p, int16_t* out) const;
};

// The sums of the transforms of a view's ancestors and itself.
struct TransformState {
    float position[3];
    float pivot[3];
    float scale[3];     // a product
    float rotation[3];
    float outerRotation[3];

    static TransformState Identity();
};
static_assert(sizeof(Matrix4) == 64 && sizeof(TransformState) == 60);

// Truncates toward zero, clamped to the type's range; NaN gives 0.
int16_t TruncateToInt16(float value);
int32_t TruncateToInt32(float value);

// The radians of an angle in 1/65536 of a turn.
double AngleToRadians(int32_t angle);

// The matrix that passes over the tree compose into; identity between passes.
Matrix4& CurrentMatrix();

// The stack has room for depth entries from the start and grows beyond it when a tree nests
// deeper, so it works before MatrixStackAlloc too (tests, tools).
void MatrixStackAlloc(int depth);
void MatrixStackFree();
void MatrixStackPush(const Matrix4& matrix);
// Restores the last pushed matrix; on an empty stack the matrix is left as it is.
void MatrixStackPop(Matrix4& matrix);
int MatrixStackDepth();

// Pushes the current matrix and pops it back at the end of the scope, also when an exception
// passes.
class MatrixStackScope {
public:
    MatrixStackScope() { MatrixStackPush(CurrentMatrix()); }
    ~MatrixStackScope() { MatrixStackPop(CurrentMatrix()); }
    MatrixStackScope(const MatrixStackScope&) = delete;
    MatrixStackScope& operator=(const MatrixStackScope&) = delete;
};
