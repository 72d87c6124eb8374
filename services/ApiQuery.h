// The query text of an API request: "?service=" and the service name, then "&key=value" for
// each parameter. The parameters go out in the order of the hash map the service has always
// collected them in (17 buckets, h = h * 33 + byte, a new key at the head of its bucket's
// chain, buckets from 0 upwards), since that order is part of the wire form. Values are
// percent-encoded except RFC 3986's unreserved characters and ":", so a typed "&" or "#"
// cannot add parameters, while every value the program sends keeps its plain form.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

class ApiQuery {
 public:
  explicit ApiQuery(std::string service) : m_service(std::move(service)) {}

  // A key given twice keeps its first place and takes the new value.
  void Add(const std::string& key, const std::string& value);
  std::string Text() const;

  static constexpr unsigned kBuckets = 17;
  static unsigned BucketOf(const std::string& key);

 private:
  std::string m_service;
  std::array<std::vector<std::pair<std::string, std::string>>, kBuckets> m_buckets;  // each chain from its head
};

std::string PercentEncode(const std::string& value);

// The URL as it may be logged: the values of "code", "iphone" and "mobile" become "***".
std::string RedactUrl(const std::string& url);
