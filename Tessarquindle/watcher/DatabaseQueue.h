#pragma once

// The one connection to the Messages database. Built with the polling.
class DatabaseQueue {
public:
    virtual ~DatabaseQueue() = default;
};
