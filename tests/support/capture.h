// Captures what the code under test prints on standard output or standard error.
#ifndef CAPTURE_H
#define CAPTURE_H

#include <string>

class Capture {
  public:
    explicit Capture(int fd = 1); // 1: standard output, 2: standard error
    ~Capture();
    std::string text(); // what was printed so far (the capture goes on)
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

  private:
    int fd_, saved_, file_;
};

#endif
