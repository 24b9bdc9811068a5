/*
 * Builds, links and frees the operands of a script command. A value node is either allocated on
 * its own with a private copy of its text, or made in an arena over text it only points at; a flag
 * on the node records which, and Destroy follows it. The command node owns its values through a
 * chain of cells, so clearing or destroying it destroys the value trees below.
 */
#include "script/script_node.h"

#include "platform/text.h"
#include "script/script_group.h"

#include <cstring>
#include <new>

ParamNode* ArenaParamNode(ScriptRecordArena& arena, uint32_t type, char16_t* text)
{
    auto* node = arena.Make<ParamNode>(ScriptRecordArena::Value);
    if (!node)
        return nullptr;
    node->m_type = type;
    // Destroy reads this flag: the text was not copied here and must not reach delete[].
    node->m_inArena = true;
    node->m_value = text;
    return node;
}

ParamNode* NewParamNode(uint32_t type, const char16_t* text, ParamNode* firstChild, ParamNode* secondChild)
{
    auto* node = new ParamNode;
    if (!node)
        return nullptr;
    node->m_type = type;
    if (text) {
        size_t length = StrLen16(text);
        // When the copy fails the node is freed and the exception passes on. The children are
        // linked only further down, so their parent is still unchanged then.
        try {
            node->m_value = new char16_t[length + 1];
        } catch (...) {
            delete node;
            throw;
        }
        std::memcpy(node->m_value, text, (length + 1) * sizeof(char16_t));
    }
    node->m_firstChild = firstChild;
    node->m_secondChild = secondChild;
    if (firstChild)
        firstChild->m_parent = node;
    if (secondChild)
        secondChild->m_parent = node;
    return node;
}

void ParamNode::Unlink(ParamNode* parent, ParamNode* child)
{
    if (!parent || !child)
        return;
    if (parent->m_firstChild == child) {
        parent->m_firstChild = nullptr;
    } else if (parent->m_secondChild == child) {
        parent->m_secondChild = nullptr;
    } else {
        for (ParamNode* link = parent; link->m_nextSibling; link = link->m_nextSibling) {
            if (link->m_nextSibling == child) {
                link->m_nextSibling = child->m_nextSibling;
                // Without this the removed child would still lead to the rest of the chain, and
                // its Destroy would take those siblings too.
                child->m_nextSibling = nullptr;
                break;
            }
        }
    }
    child->m_parent = nullptr;
}

void ParamNode::Destroy()
{
    if (m_type >= 1 && m_type <= 4 && m_value) {
        if (!m_inArena)
            delete[] m_value;
        else if (ScriptRecordArena::Sanitized)
            ScriptRecordArena::Retire(m_value, (StrLen16(m_value) + 1) * sizeof(char16_t));
    }
    m_value = nullptr;
    // The sibling chain is walked, not recursed, so a long chain needs no deep stack.
    ParamNode* sibling = m_nextSibling;
    m_nextSibling = nullptr;
    while (sibling) {
        ParamNode* next = sibling->m_nextSibling;
        // Each sibling is cut off before its own Destroy, which would otherwise walk and free the
        // nodes this loop still has ahead.
        sibling->m_nextSibling = nullptr;
        sibling->Destroy();
        sibling = next;
    }
    if (m_firstChild)
        m_firstChild->Destroy();
    if (m_secondChild)
        m_secondChild->Destroy();
    if (m_inArena)
        ScriptRecordArena::Retire(this, sizeof(ParamNode));
    else
        delete this;
}

namespace TextScript {

// The only node of a list has no neighbours either, so the comparison with the list's head is what
// tells it from a node never linked.
ScriptStateNode::~ScriptStateNode()
{
    ClearParams();
    // A node is given its group as owner before it is linked; one dropped before linking must
    // not unlink itself from a list it is not in.
    if (m_owner && !m_previous && !m_next && m_owner->m_head != this)
        m_owner = nullptr;
}

void ScriptStateNode::AddParam(ParamNode* value)
{
    auto* cell = new ParamCell;
    if (!cell) {
        // The value is the node's from the call on, so it is destroyed even when no cell can be
        // had; the caller must not free it after the throw.
        if (value)
            value->Destroy();
        throw std::bad_alloc();
    }
    cell->m_value = value;
    m_parameters = ChainAppend(m_parameters, cell);
}

void ScriptStateNode::AddParam(ParamNode* value, ScriptRecordArena& arena)
{
    auto* cell = arena.Make<ParamCell>(ScriptRecordArena::Cell);
    if (!cell) {
        if (value)
            value->Destroy();
        throw std::bad_alloc();
    }
    cell->m_value = value;
    m_parameters = ChainAppend(m_parameters, cell);
}

void ScriptStateNode::ClearParams(const ScriptRecordArena* arena)
{
    ParamCell* cell = m_parameters;
    m_parameters = nullptr;
    while (cell) {
        ParamCell* next = cell->m_next;
        if (cell->m_value)
            cell->m_value->Destroy();
        if (cell->m_secondValue)
            cell->m_secondValue->Destroy();
        if (!arena || !arena->Holds(cell))
            delete cell;
        cell = next;
    }
}

ScriptStateGroup* ScriptStateNode::Group() const
{
    return Owner();
}

// Null also stands for a cell without a value and a value without text. The pointer is good only
// until the parameters are cleared.
const char16_t* ScriptStateNode::Param(int n) const
{
    ParamCell* cell = ChainNth(m_parameters, n);
    if (!cell || !cell->m_value)
        return nullptr;
    return cell->m_value->m_value;
}

}
