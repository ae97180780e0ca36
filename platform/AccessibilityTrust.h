#pragma once

// Whether this process may type into other applications. Asked anew every time: the answer
// can change while the process runs.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    static AccessibilityTrust& system();

    // `prompt` asks the system to lead the user towards granting the trust when it is missing.
    virtual bool isProcessTrusted(bool prompt) = 0;
};
