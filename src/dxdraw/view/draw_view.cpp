/*
 * Keeps a view's position, pivot, scale and rotations, and turns them into matrices and screen
 * offsets. For drawing, BuildWorldTransform takes over the parent's current state and matrix, to
 * which AddTransform and MultMatrix apply the view's own values. For coordinates,
 * GetWorldTransform asks the parents for a fresh matrix, through which the view's position gives
 * its screen origin.
 */
#include "dxdraw/view/draw_view.h"

#include "dxdraw/view/ss_group.h"

DrawView::DrawView()
{
    InitTransform();
}

DrawView::~DrawView() = default;

void DrawView::InitTransform()
{
    // The two rotations start switched off: MultMatrix ignores their angles until their flags are
    // set.
    transformFlags = Transform_Pivot | Transform_Scale;
    matrix = &CurrentMatrix();
    for (int i = 0; i < 3; ++i) {
        position[i] = 0;
        pivot[i] = 0;
        scale[i] = 1;
        rotation[i] = 0;
        outerRotation[i] = 0;
    }
    updateCallback = nullptr;
    state = TransformState::Identity();
}

ViewMsgArg DrawView::OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    if (msg == ViewMsg_Update) {
        if (updateCallback != nullptr)
            updateCallback(this);
        return 0;
    }
    return ssView::OnMessage(msg, a, b);
}

void DrawView::Update()
{
    if (updateCallback != nullptr)
        updateCallback(this);
}

void DrawView::SetPosPoint(const POINT& point)
{
    position[0] = static_cast<float>(point.x);
    position[1] = static_cast<float>(point.y);
}

void DrawView::SetPosInt(int x, int y)
{
    position[0] = static_cast<float>(x);
    position[1] = static_cast<float>(y);
}

void DrawView::SetPos(float x, float y)
{
    position[0] = x;
    position[1] = y;
}

// Leaves the rectangle untouched, so a caller must not read it as a result unless a derived class
// fills it.
void DrawView::GetRect(RECT*) {}

void DrawView::GetWorldTransform(Matrix4* world, TransformState* worldState)
{
    *world = Matrix4::Identity();
    *worldState = TransformState::Identity();
    // The view's own transform is not included; a view without a parent gets the identity.
    if (ssGroup* parent = Parent())
        parent->OnMessage(ViewMsg_WorldTransform, reinterpret_cast<ViewMsgArg>(world),
                          reinterpret_cast<ViewMsgArg>(worldState));
}

void DrawView::ClientToScreen(POINT* points, int count)
{
    Matrix4 world;
    TransformState worldState;
    GetWorldTransform(&world, &worldState);
    int16_t origin[2];
    // Only the origin is transformed and the points are then shifted by it, so scale and rotation
    // do not act on the offsets: an origin of (40, 30) moves (5, 5) to (45, 35).
    world.TransformPoint(position, origin);
    for (int i = 0; i < count; ++i) {
        points[i].x += origin[0];
        points[i].y += origin[1];
    }
}

void DrawView::ClientToScreenRect(RECT* rect)
{
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    ClientToScreen(corners, 2);
    *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void DrawView::ScreenToClient(POINT* points, int count)
{
    // Converting (0, 0) yields the view's screen origin, and subtracting it undoes ClientToScreen
    // exactly.
    POINT offset{0, 0};
    ClientToScreen(&offset, 1);
    for (int i = 0; i < count; ++i) {
        points[i].x -= offset.x;
        points[i].y -= offset.y;
    }
}

void DrawView::ScreenToClientRect(RECT* rect)
{
    POINT offset{0, 0};
    ClientToScreen(&offset, 1);
    rect->left -= offset.x;
    rect->top -= offset.y;
    rect->right -= offset.x;
    rect->bottom -= offset.y;
}

void DrawView::MultMatrix(Matrix4* m)
{
    if (m == nullptr)
        return;
    // The order of these steps matters because matrix products do not commute: the outer rotation
    // comes before the position, the inner rotation and scale after it, and the pivot last.
    if (transformFlags & Transform_OuterRotation)
        m->Rotate(outerRotation[0], outerRotation[1], outerRotation[2]);
    m->TranslateV(position);
    if (transformFlags & Transform_Rotation)
        m->Rotate(rotation[0], rotation[1], rotation[2]);
    if (transformFlags & Transform_Scale)
        m->ScaleV(scale);
    if (transformFlags & Transform_Pivot)
        m->Translate(-pivot[0], -pivot[1], -pivot[2]);
}

void DrawView::AddTransform(TransformState* s)
{
    if (s == nullptr)
        return;
    // Sums the raw values whatever transformFlags says; scales multiply, so 2 under 1.5 gives 3.
    for (int i = 0; i < 3; ++i) {
        s->position[i] += position[i];
        s->pivot[i] += pivot[i];
        s->scale[i] *= scale[i];
        s->rotation[i] += static_cast<float>(rotation[i]);
        s->outerRotation[i] += static_cast<float>(outerRotation[i]);
    }
}

void DrawView::BuildWorldTransform()
{
    // These defaults stand for a view without a parent; otherwise a DrawGroup parent overwrites
    // both with its own.
    state = TransformState::Identity();
    matrix = &CurrentMatrix();
    if (ssGroup* parent = Parent())
        parent->OnMessage(ViewMsg_GetTransform, reinterpret_cast<ViewMsgArg>(&matrix),
                          reinterpret_cast<ViewMsgArg>(&state));
}
