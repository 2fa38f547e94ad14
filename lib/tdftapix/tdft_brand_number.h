// The brand number of a device link's controller side: kept in the link device's EEPROM when the
// product identity (item 201) says the maker's product, else given by the controller side's own
// I/O control.
#pragma once

#include "tdbus_ioctl.h"
#include "tdft_socket.h"

constexpr ULONG TDFT_EEPROM_PRODUCT_IDENTITY = 201;
constexpr ULONG TDFT_EEPROM_BRAND_NUMBER = 200;
// The product identities of the maker's own products (the system library uses the same range).
constexpr ULONG TDFT_PRODUCT_IDENTITY_FIRST = 0x1000;
constexpr ULONG TDFT_PRODUCT_IDENTITY_LAST = 0x1FFF;

// 0 when a product identity outside the range says there is none, or when nothing can be read.
ULONG TdftReadBrandNumber(ITdftSocket* transport);
