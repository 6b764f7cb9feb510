/*
 * Message texts for the update check, with placeholders that must be replaced before display.
 * Being inline, each constant is one object however many sources include it.
 */
#pragma once

namespace cmn::UpdateTexts
{
// "_APP_" and "_VER_" stand for the product string.
inline constexpr const char* upToDate = "The current version of \"_APP_\" is up to date.";
inline constexpr const char* failed = "Unable to check for updates!";
inline constexpr const char* question = "A new version of '_VER_' is available - would you like to download it?";
inline constexpr const char* notesHeading = "Release Notes:";
inline constexpr const char* windowTitle = "A new version of '_VER_' is available";
// The compiler joins these pieces without a separator, so each piece but the last must end in a
// space.
inline constexpr const char* noInternet =
    "No internet sites seem to be accessible from your computer. Before trying again, please check that your "
    "network is working correctly, and make sure that any firewall/security software installed on your machine "
    "isn't blocking your web connection.";
inline constexpr const char* okay = "Okay";
} // namespace cmn::UpdateTexts
