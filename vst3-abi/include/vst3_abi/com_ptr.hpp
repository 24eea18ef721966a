// ComPtr: owns one reference to a VST3 object and releases it when dropped.
//
//   auto stream = ComPtr<IBStream>::adopt(raw);   // takes over a reference the caller holds
//   auto copy = ComPtr<IBStream>::share(raw);     // adds a reference of its own
#pragma once

#include <utility>

namespace vst3_abi {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    static ComPtr adopt(T* object) { return ComPtr(object); }
    static ComPtr share(T* object) {
        if (object) object->addRef();
        return ComPtr(object);
    }

    ComPtr(const ComPtr& other) : object_(other.object_) {
        if (object_) object_->addRef();
    }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // A plug-in's release that throws must not unwind through a destructor and end the
    // process: the reference is gone either way.
    void reset() noexcept {
        if (auto* object = std::exchange(object_, nullptr)) {
            try {
                object->release();
            } catch (...) {
            }
        }
    }
    // Hands the reference to the caller.
    T* detach() { return std::exchange(object_, nullptr); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit ComPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

}  // namespace vst3_abi
