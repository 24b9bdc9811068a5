// Views that write every call they receive into one shared log, for tests of the draw tree's
// order of calls.
#pragma once

#include "dxdraw/view/dx_draw_group.h"
#include "dxdraw/view/dx_draw_view.h"
#include "dxdraw/view/ss_group.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace treetest {

using Log = std::vector<std::string>;

// What a logging view answers to OnMessage, per message number (1 when not listed).
struct Answers {
    std::map<uint32_t, ViewMsgArg> byMsg;
    ViewMsgArg For(uint32_t msg) const
    {
        auto it = byMsg.find(msg);
        return it != byMsg.end() ? it->second : 1;
    }
};

template <class Base>
class Logged : public Base {
public:
    Logged(Log* log, std::string name) : log_(log), name_(std::move(name)) {}
    ~Logged() override { log_->push_back("~" + name_); }

    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override
    {
        if (msg != ViewMsg_Count)
            log_->push_back(name_ + " msg " + std::to_string(msg) + " " + std::to_string(a) + " " +
                            std::to_string(b));
        ViewMsgArg base = Base::OnMessage(msg, a, b);
        return answers.byMsg.count(msg) ? answers.For(msg) : base;
    }
    void SetFlag(uint16_t mask, bool on) override
    {
        log_->push_back(name_ + " flag " + std::to_string(mask) + (on ? " on" : " off"));
        Base::SetFlag(mask, on);
    }
    void Update() override
    {
        log_->push_back(name_ + " update");
        Base::Update();
        // Last, and from a copy: the action may release this view.
        if (auto action = onUpdate)
            action();
    }
    void Draw(DrawTarget* target) override
    {
        log_->push_back(name_ + " draw");
        Base::Draw(target);
    }

    const std::string& Name() const { return name_; }

    Answers answers;
    std::function<void()> onUpdate;

private:
    Log* log_;
    std::string name_;
};

using LogView = Logged<ssView>;
using LogGroup = Logged<ssGroup>;

}  // namespace treetest
