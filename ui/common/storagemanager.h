#pragma once
class QWidget;

// Tells the storage manager, when it runs, that one of our windows is
// closing. Reads its window type from its own INI and sends it a data message
// by window title; returns within a bounded wait, found or not.
void notifyStorageManager(const QWidget* closingWindow);
