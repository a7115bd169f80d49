// Placeholder translation unit; removed once the folder has real sources.
namespace vek_placeholder {
int placeholder_unit = 0;
}
