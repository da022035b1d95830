#include <gtest/gtest.h>

#include "platform/ui/View.h"

using namespace plat;

// A view kept by someone else after its superview is gone is a root again: moving it elsewhere
// or taking it out must not touch the destroyed superview.
TEST(ViewLifetime, SubviewOutlivingItsSuperviewIsDetached) {
    auto child = std::make_shared<View>(Rect{0, 0, 10, 10});
    auto grandchild = std::make_shared<View>(Rect{1, 1, 2, 2});
    child->addSubview(grandchild);
    {
        auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
        parent->addSubview(child);
        ASSERT_EQ(child->superview(), parent.get());
    }
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_EQ(grandchild->superview(), child.get());
    child->removeFromSuperview();
    auto other = std::make_shared<View>(Rect{0, 0, 50, 50});
    other->addSubview(child);
    EXPECT_EQ(child->superview(), other.get());
    EXPECT_EQ(other->subviews().size(), 1u);
    EXPECT_TRUE(grandchild->isDescendantOf(other.get()));
}
