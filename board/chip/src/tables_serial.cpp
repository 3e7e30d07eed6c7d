// SPI and USART (RM0008 sections 25.5 and 27.6). SPI1 has the I2S registers
// in its map too; I2S itself runs on SPI2 and SPI3 only.
#include "register_tables.h"

namespace chip::tables {

namespace {

using enum Access;

// An entry gives a field's name, lowest bit, width, access and description. BR at bit 3 with width
// 3 takes bits 3 to 5 (mask 0x38), so SPE follows at bit 6. These entries fill bits 0 to 15 with
// no gap or overlap; a changed width here would need the neighbours checked.
constexpr Field kSpiCr1[] = {
    {"CPHA", 0, 1, ReadWrite, "Clock phase"},
    {"CPOL", 1, 1, ReadWrite, "Clock polarity"},
    {"MSTR", 2, 1, ReadWrite, "Master selection"},
    {"BR", 3, 3, ReadWrite, "Baud rate control"},
    {"SPE", 6, 1, ReadWrite, "SPI enable"},
    {"LSBFIRST", 7, 1, ReadWrite, "Frame format"},
    {"SSI", 8, 1, ReadWrite, "Internal slave select"},
    {"SSM", 9, 1, ReadWrite, "Software slave management"},
    {"RXONLY", 10, 1, ReadWrite, "Receive only"},
    {"DFF", 11, 1, ReadWrite, "Data frame format"},
    {"CRCNEXT", 12, 1, ReadWrite, "CRC transfer next"},
    {"CRCEN", 13, 1, ReadWrite, "Hardware CRC calculation enable"},
    {"BIDIOE", 14, 1, ReadWrite, "Output enable in bidirectional mode"},
    {"BIDIMODE", 15, 1, ReadWrite, "Bidirectional data mode enable"},
};
// Bits 3 and 4 have no entry, so ERRIE starts at 5 and not right after SSOE; positions are
// absolute and don't follow from the order of the list.
constexpr Field kSpiCr2[] = {
    {"RXDMAEN", 0, 1, ReadWrite, "Rx buffer DMA enable"},
    {"TXDMAEN", 1, 1, ReadWrite, "Tx buffer DMA enable"},
    {"SSOE", 2, 1, ReadWrite, "SS output enable"},
    {"ERRIE", 5, 1, ReadWrite, "Error interrupt enable"},
    {"RXNEIE", 6, 1, ReadWrite, "RX buffer not empty interrupt enable"},
    {"TXEIE", 7, 1, ReadWrite, "Tx buffer empty interrupt enable"},
};
// CRCERR is the one flag here that software clears by writing 0 to it. MODF and OVR are ReadOnly
// because the hardware clears them through a sequence of register accesses, not through a write to
// the flag.
constexpr Field kSpiSr[] = {
    {"RXNE", 0, 1, ReadOnly, "Receive buffer not empty"},
    {"TXE", 1, 1, ReadOnly, "Transmit buffer empty"},
    {"CHSIDE", 2, 1, ReadOnly, "Channel side"},
    {"UDR", 3, 1, ReadOnly, "Underrun flag"},
    {"CRCERR", 4, 1, ClearByZero, "CRC error flag"},
    {"MODF", 5, 1, ReadOnly, "Mode fault"},
    {"OVR", 6, 1, ReadOnly, "Overrun flag"},
    {"BSY", 7, 1, ReadOnly, "Busy flag"},
};
// The full 16 bits are described whatever the frame size; with DFF at 0 a frame uses just the low
// 8.
constexpr Field kSpiDr[] = {{"DR", 0, 16, ReadWrite, "Data register"}};
constexpr Field kCrcpr[] = {{"CRCPOLY", 0, 16, ReadWrite, "CRC polynomial register"}};
constexpr Field kRxcrcr[] = {{"RxCRC", 0, 16, ReadOnly, "Rx CRC register"}};
constexpr Field kTxcrcr[] = {{"TxCRC", 0, 16, ReadOnly, "Tx CRC register"}};
// Bit 6 has no entry, so PCMSYNC sits at 7 after the two-bit I2SSTD at 4 and 5. I2SMOD at bit 11
// picks between SPI and I2S operation of the block.
constexpr Field kI2scfgr[] = {
    {"CHLEN", 0, 1, ReadWrite, "Channel length"},
    {"DATLEN", 1, 2, ReadWrite, "Data length to be transferred"},
    {"CKPOL", 3, 1, ReadWrite, "Steady state clock polarity"},
    {"I2SSTD", 4, 2, ReadWrite, "I2S standard selection"},
    {"PCMSYNC", 7, 1, ReadWrite, "PCM frame synchronization"},
    {"I2SCFG", 8, 2, ReadWrite, "I2S configuration mode"},
    {"I2SE", 10, 1, ReadWrite, "I2S enable"},
    {"I2SMOD", 11, 1, ReadWrite, "I2S mode selection"},
};
constexpr Field kI2spr[] = {
    {"I2SDIV", 0, 8, ReadWrite, "I2S linear prescaler"},
    {"ODD", 8, 1, ReadWrite, "Odd factor for the prescaler"},
    {"MCKOE", 9, 1, ReadWrite, "Master clock output enable"},
};

// A row holds name, offset, reset value, access, description and the field array defined above.
// The reset values decode through those arrays: SR 0x2 is TXE set, an empty transmit buffer, and
// I2SPR 0x2 is I2SDIV = 2 with ODD and MCKOE clear. SR is ReadWrite as a whole because of CRCERR,
// though its other fields are ReadOnly.
constexpr Register kSpi[] = {
    {"CR1", offsets::spi::kCr1, 0x00000000, ReadWrite, "SPI control register 1", kSpiCr1},
    {"CR2", offsets::spi::kCr2, 0x00000000, ReadWrite, "SPI control register 2", kSpiCr2},
    {"SR", offsets::spi::kSr, 0x00000002, ReadWrite, "SPI status register", kSpiSr},
    {"DR", offsets::spi::kDr, 0x00000000, ReadWrite, "SPI data register", kSpiDr},
    {"CRCPR", offsets::spi::kCrcpr, 0x00000007, ReadWrite, "SPI CRC polynomial register", kCrcpr},
    {"RXCRCR", offsets::spi::kRxCrcr, 0x00000000, ReadOnly, "SPI RX CRC register", kRxcrcr},
    {"TXCRCR", offsets::spi::kTxCrcr, 0x00000000, ReadOnly, "SPI TX CRC register", kTxcrcr},
    {"I2SCFGR", offsets::spi::kI2sCfgr, 0x00000000, ReadWrite, "SPI_I2S configuration register",
     kI2scfgr},
    {"I2SPR", offsets::spi::kI2sPr, 0x00000002, ReadWrite, "SPI_I2S prescaler register", kI2spr},
};

// For the ClearByZero flags a written 1 leaves the flag alone, so TC is cleared by writing ~(1 <<
// 6). A read-modify-write could also clear a flag that rose between the read and the write. PE to
// IDLE are ReadOnly: reading SR and then DR clears them.
constexpr Field kUsartSr[] = {
    {"PE", 0, 1, ReadOnly, "Parity error"},
    {"FE", 1, 1, ReadOnly, "Framing error"},
    {"NE", 2, 1, ReadOnly, "Noise error flag"},
    {"ORE", 3, 1, ReadOnly, "Overrun error"},
    {"IDLE", 4, 1, ReadOnly, "IDLE line detected"},
    {"RXNE", 5, 1, ClearByZero, "Read data register not empty"},
    {"TC", 6, 1, ClearByZero, "Transmission complete"},
    {"TXE", 7, 1, ReadOnly, "Transmit data register empty"},
    {"LBD", 8, 1, ClearByZero, "LIN break detection flag"},
    {"CTS", 9, 1, ClearByZero, "CTS flag"},
};
// Nine bits wide to hold the longer word that M in CR1 selects.
constexpr Field kUsartDr[] = {{"DR", 0, 9, ReadWrite, "Data value"}};
// The fraction counts sixteenths, so the whole register is the divider times 16. For 115200 baud
// from a 72 MHz clock, 72000000 / 115200 = 625 = 0x271: mantissa 39, fraction 1, a USARTDIV of
// 39.0625.
constexpr Field kBrr[] = {
    {"DIV_Fraction", 0, 4, ReadWrite, "Fraction of USARTDIV"},
    {"DIV_Mantissa", 4, 12, ReadWrite, "Mantissa of USARTDIV"},
};
constexpr Field kUsartCr1[] = {
    {"SBK", 0, 1, ReadWrite, "Send break"},
    {"RWU", 1, 1, ReadWrite, "Receiver wakeup"},
    {"RE", 2, 1, ReadWrite, "Receiver enable"},
    {"TE", 3, 1, ReadWrite, "Transmitter enable"},
    {"IDLEIE", 4, 1, ReadWrite, "IDLE interrupt enable"},
    {"RXNEIE", 5, 1, ReadWrite, "RXNE interrupt enable"},
    {"TCIE", 6, 1, ReadWrite, "Transmission complete interrupt enable"},
    {"TXEIE", 7, 1, ReadWrite, "TXE interrupt enable"},
    {"PEIE", 8, 1, ReadWrite, "PE interrupt enable"},
    {"PS", 9, 1, ReadWrite, "Parity selection"},
    {"PCE", 10, 1, ReadWrite, "Parity control enable"},
    {"WAKE", 11, 1, ReadWrite, "Wakeup method"},
    {"M", 12, 1, ReadWrite, "Word length"},
    {"UE", 13, 1, ReadWrite, "USART enable"},
};
// Bits 4 and 7 have no entry. STOP is two bits wide, at 12 and 13, which puts LINEN at 14.
constexpr Field kUsartCr2[] = {
    {"ADD", 0, 4, ReadWrite, "Address of the USART node"},
    {"LBDL", 5, 1, ReadWrite, "LIN break detection length"},
    {"LBDIE", 6, 1, ReadWrite, "LIN break detection interrupt enable"},
    {"LBCL", 8, 1, ReadWrite, "Last bit clock pulse"},
    {"CPHA", 9, 1, ReadWrite, "Clock phase"},
    {"CPOL", 10, 1, ReadWrite, "Clock polarity"},
    {"CLKEN", 11, 1, ReadWrite, "Clock enable"},
    {"STOP", 12, 2, ReadWrite, "STOP bits"},
    {"LINEN", 14, 1, ReadWrite, "LIN mode enable"},
};
constexpr Field kUsartCr3[] = {
    {"EIE", 0, 1, ReadWrite, "Error interrupt enable"},
    {"IREN", 1, 1, ReadWrite, "IrDA mode enable"},
    {"IRLP", 2, 1, ReadWrite, "IrDA low-power"},
    {"HDSEL", 3, 1, ReadWrite, "Half-duplex selection"},
    {"NACK", 4, 1, ReadWrite, "Smartcard NACK enable"},
    {"SCEN", 5, 1, ReadWrite, "Smartcard mode enable"},
    {"DMAR", 6, 1, ReadWrite, "DMA enable receiver"},
    {"DMAT", 7, 1, ReadWrite, "DMA enable transmitter"},
    {"RTSE", 8, 1, ReadWrite, "RTS enable"},
    {"CTSE", 9, 1, ReadWrite, "CTS enable"},
    {"CTSIE", 10, 1, ReadWrite, "CTS interrupt enable"},
};
// Two byte-wide halves: 0x1003 reads as PSC = 3 and GT = 16.
constexpr Field kGtpr[] = {
    {"PSC", 0, 8, ReadWrite, "Prescaler value"},
    {"GT", 8, 8, ReadWrite, "Guard time value"},
};

// SR resets to 0xC0, which is TC and TXE (bits 6 and 7): the transmitter starts idle and empty.
// The remaining rows reset to zero, so UE, TE and RE are off until software sets them.
constexpr Register kUsart[] = {
    {"SR", offsets::usart::kSr, 0x000000C0, ReadWrite, "Status register", kUsartSr},
    {"DR", offsets::usart::kDr, 0x00000000, ReadWrite, "Data register", kUsartDr},
    {"BRR", offsets::usart::kBrr, 0x00000000, ReadWrite, "Baud rate register", kBrr},
    {"CR1", offsets::usart::kCr1, 0x00000000, ReadWrite, "Control register 1", kUsartCr1},
    {"CR2", offsets::usart::kCr2, 0x00000000, ReadWrite, "Control register 2", kUsartCr2},
    {"CR3", offsets::usart::kCr3, 0x00000000, ReadWrite, "Control register 3", kUsartCr3},
    {"GTPR", offsets::usart::kGtpr, 0x00000000, ReadWrite, "Guard time and prescaler register",
     kGtpr},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and the
// caller frees nothing. Rows come in the order written above.
std::span<const Register> spi() {
  return kSpi;
}

std::span<const Register> usart() {
  return kUsart;
}

}  // namespace chip::tables
