#pragma once

// One platform fact the voice settings ask about.
namespace DesktopPlatform
{
// True inside the macOS app sandbox (its container variable is set).
bool isMacAppSandboxed();
} // namespace DesktopPlatform
