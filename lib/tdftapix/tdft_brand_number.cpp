#include "tdft_brand_number.h"

namespace {

bool ReadItem(ITdftSocket* transport, ULONG item, ULONG* value) {
  ULONG buffer = item;
  const bool read = SUCCEEDED(transport->IoControl(IOCTL_TDBUS_READ_EEPROM, &buffer, sizeof(buffer), &buffer,
                                                   sizeof(buffer)));
  if (read) *value = buffer;
  return read;
}

}  // namespace

ULONG TdftReadBrandNumber(ITdftSocket* transport) {
  if (transport == nullptr) return 0;
  ULONG identity = 0xFFFF;
  ULONG brand = 0;
  if (ReadItem(transport, TDFT_EEPROM_PRODUCT_IDENTITY, &identity)) {
    if (identity < TDFT_PRODUCT_IDENTITY_FIRST || identity > TDFT_PRODUCT_IDENTITY_LAST) return 0;
    if (ReadItem(transport, TDFT_EEPROM_BRAND_NUMBER, &brand)) return brand;
  }
  brand = 0;
  if (FAILED(transport->IoControl(IOCTL_TDBUS_GET_BRAND_ID, nullptr, 0, &brand, sizeof(brand)))) return 0;
  return brand;
}
