#pragma once

#include "AccessibilityTrust.h"

#include <vector>

// Answers what the test says and remembers every question with its prompt flag.
class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool trusted = true;
    std::vector<bool> prompts;

    bool isProcessTrusted(bool prompt) override
    {
        prompts.push_back(prompt);
        return trusted;
    }
};
