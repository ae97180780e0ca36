#include "XTestAccessibilityTrust.h"

#include "X11Connection.h"

AccessibilityTrust& AccessibilityTrust::system()
{
    static XTestAccessibilityTrust trust;
    return trust;
}

bool XTestAccessibilityTrust::isProcessTrusted(bool /*prompt*/)
{
    const X11Connection connection = openApplicationDisplay();
    return connection && hasXTest(connection.get());
}
