; A small sample firmware for the PIC16F877A: toggles RB0 about twice a second at 4 MHz, with a
; configuration word and a few bytes of data EEPROM, so a demo run touches every region.
        list    p=16f877a
        #include <p16f877a.inc>

        __config _XT_OSC & _WDT_OFF & _PWRTE_ON & _BODEN_ON & _LVP_OFF & _CP_OFF

count1  equ     0x20
count2  equ     0x21
count3  equ     0x22

        org     0x0000
        goto    start

        org     0x0004
        retfie

start:
        banksel TRISB
        bcf     TRISB, 0            ; RB0 drives the LED
        banksel PORTB
        clrf    PORTB
loop:
        movlw   0x01
        xorwf   PORTB, f            ; toggle the LED
        call    delay
        goto    loop

delay:                              ; about 0.25 s at 4 MHz
        movlw   2
        movwf   count3
d3:     movlw   0xFF
        movwf   count2
d2:     movlw   0xFF
        movwf   count1
d1:     decfsz  count1, f
        goto    d1
        decfsz  count2, f
        goto    d2
        decfsz  count3, f
        goto    d3
        return

        org     0x2100              ; data EEPROM
        de      "Korvia", 0

        end
