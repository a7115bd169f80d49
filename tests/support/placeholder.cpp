// The support library always has at least this translation unit.
namespace vek_test_support {
int placeholder = 0;
}
