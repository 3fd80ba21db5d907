// Process and thread services that other desktops need at start and end.
// Here there is nothing to set up, but the program keeps the calls where
// they belong so the order of start and end stays visible.
#pragma once

// Start and end of the main thread's component services.
inline void InitThreadServices() {}
inline void DoneThreadServices() {}
// Our browser makes no click sound on navigation, so there is nothing to
// switch off.
inline void DisableNavigationSounds() {}
